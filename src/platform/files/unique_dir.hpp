#pragma once

#include <dirent.h>

#include <utility>

#include "platform/files/unique_fd.hpp"

namespace platform {

// Owns one open directory listing and closes it (with its descriptor) on destruction.
class UniqueDir {
  public:
    UniqueDir() = default;
    // Takes the descriptor over; when the listing cannot be opened the descriptor is closed
    // and the result is not valid(), with errno set.
    explicit UniqueDir(UniqueFd fd) : dir_(fdopendir(fd.get())) {
        if (dir_ != nullptr) fd.release();
    }
    UniqueDir(UniqueDir&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
    UniqueDir& operator=(UniqueDir&& other) noexcept {
        if (this != &other) reset(std::exchange(other.dir_, nullptr));
        return *this;
    }
    UniqueDir(const UniqueDir&) = delete;
    UniqueDir& operator=(const UniqueDir&) = delete;
    ~UniqueDir() { reset(); }

    DIR* get() const { return dir_; }
    bool valid() const { return dir_ != nullptr; }
    // The listing's own descriptor, for the *at() calls.
    int fd() const { return dirfd(dir_); }
    void reset(DIR* dir = nullptr) {
        if (dir_ != nullptr) closedir(dir_);
        dir_ = dir;
    }

  private:
    DIR* dir_ = nullptr;
};

}  // namespace platform
