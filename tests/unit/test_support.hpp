#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/file_system.hpp"

namespace test_support {

// A fresh directory removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/tfrunner-unit.XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        try {
            chmod_all(path_);
            platform::remove_tree(path_);
        } catch (...) {
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    static void chmod_all(const std::string& path) { chmod(path.c_str(), 0755); }
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& content, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets (or unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = getenv(name_.c_str())) old_ = old;
        if (value) setenv(name_.c_str(), value->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Changes the current directory for the lifetime of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) {
        char buffer[4096];
        old_ = getcwd(buffer, sizeof buffer);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~ScopedCwd() { [[maybe_unused]] int rc = chdir(old_.c_str()); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::string old_;
};

// Log lines of captured standard error, timestamps removed: "INFO - message".
inline std::vector<std::string> log_lines(const std::string& captured) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < captured.size()) {
        auto end = captured.find('\n', pos);
        if (end == std::string::npos) end = captured.size();
        std::string line = captured.substr(pos, end - pos);
        // "2024-03-05 14:07:09,042 - " is 26 characters.
        if (line.size() > 26 && line[4] == '-' && line[10] == ' ' && line[19] == ',') line = line.substr(26);
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

}  // namespace test_support

namespace test_support {

// Feeds text to standard input (fd 0) for the lifetime of the object, then end-of-file.
class ScopedStdin {
public:
    explicit ScopedStdin(const std::string& text) {
        saved_ = dup(0);
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        // The texts here are small: they fit in the pipe, so writing before reading is safe.
        EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fds[1]);
        dup2(fds[0], 0);
        close(fds[0]);
    }
    ~ScopedStdin() {
        dup2(saved_, 0);
        close(saved_);
    }
    ScopedStdin(const ScopedStdin&) = delete;
    ScopedStdin& operator=(const ScopedStdin&) = delete;

private:
    int saved_ = -1;
};

}  // namespace test_support
