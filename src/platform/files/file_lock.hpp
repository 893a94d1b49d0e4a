#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>

#include "platform/files/unique_fd.hpp"

namespace platform {

// Another process holds the lock. holder() is the pid it wrote into the file, 0 when unknown.
class LockHeldElsewhere : public std::runtime_error {
  public:
    LockHeldElsewhere(const std::string& path, pid_t holder);
    pid_t holder() const { return holder_; }

  private:
    pid_t holder_;
};

// An exclusive advisory lock (flock) on the file `name` in `dir`, held from construction until
// destruction or the end of the process, whichever comes first: a lock file left by a process
// that died blocks no one. The descriptor is close-on-exec, so children never hold the lock.
//
// The holder may remove the file (a clean-up does, as its very last removal; the destructor
// does too): whoever locks a file that is no longer the one at the path starts over on the
// path's new file, so a lock taken is always on the file that others find there.
class FileLock {
  public:
    // Creates dir and the file when missing, takes the lock without waiting and writes our pid
    // into the file. Throws LockHeldElsewhere, or std::system_error when the file cannot be
    // made or locked. Where the file cannot be written (a read-only file system), an existing
    // one is locked without the pid.
    FileLock(const std::string& dir, std::string name);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    // The locked descriptor: a child given it (CommandOptions::inherited_fd) holds the lock
    // with us, and on after us, for as long as it runs.
    int fd() const { return fd_.get(); }

  private:
    // Whether the path still names the file we hold locked.
    bool holds_the_file_at_path() const;

    std::string name_;
    std::string path_;
    UniqueFd fd_;
};

}  // namespace platform
