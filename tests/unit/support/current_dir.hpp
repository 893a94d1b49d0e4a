#pragma once

#include <filesystem>
#include <string>

namespace test_support {

inline std::string current_dir() {
    return std::filesystem::current_path().string();
}

// Makes `dir` the current directory for the object's lifetime (throws when it cannot).
class ScopedCwd {
  public:
    explicit ScopedCwd(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() {
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

  private:
    std::filesystem::path saved_;
};

}  // namespace test_support
