#include "platform/files/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/files/file_system.hpp"
#include "text/strings.hpp"

namespace platform {
namespace {

// A clean-up elsewhere may remove the directory or the file between our steps; each round
// after the first means someone else just finished, so a few rounds always suffice.
constexpr int kAttempts = 100;

// The pid written by the holder; 0 when it has not written one (yet).
pid_t recorded_pid(int fd) {
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    std::string_view written(text, static_cast<std::size_t>(n));
    written = written.substr(0, written.find('\n'));  // the pid's line
    const std::optional<pid_t> pid = whole_number<pid_t>(written);
    return pid && *pid > 0 ? *pid : 0;
}

}  // namespace

LockHeldElsewhere::LockHeldElsewhere(const std::string& path, pid_t holder)
    : std::runtime_error("'" + path + "' is locked by another process"), holder_(holder) {}

FileLock::FileLock(const std::string& dir, std::string name)
    : name_(std::move(name)), path_(join_path(dir, name_)) {
    for (int attempt = 1;; ++attempt) {
        create_directories(dir);
        bool writable = true;
        fd_.reset(open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        int open_error = errno;
        if (!fd_.valid() && (open_error == EROFS || open_error == EACCES)) {
            writable = false;
            fd_.reset(open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd_.valid() && errno != ENOENT) open_error = errno;  // else: none to lock
        }
        if (!fd_.valid()) {
            if (open_error == ENOENT && attempt < kAttempts) continue;  // the directory went away
            fail(open_error, "cannot open lock file '" + path_ + "'");
        }
        while (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) throw LockHeldElsewhere(path_, recorded_pid(fd_.get()));
            fail(errno, "cannot lock '" + path_ + "'");
        }
        if (!holds_the_file_at_path()) {
            // Removed by its last holder between our open and our lock: take the new one.
            if (attempt < kAttempts) continue;
            fail(EAGAIN, "cannot lock '" + path_ + "'");
        }
        if (writable) {
            const std::string pid = std::to_string(getpid()) + "\n";
            // The pid only helps a waiting operator; a failure to write it changes nothing.
            if (ftruncate(fd_.get(), 0) == 0) {
                [[maybe_unused]] const ssize_t written =
                    pwrite(fd_.get(), pid.data(), pid.size(), 0);
            }
        }
        return;
    }
}

FileLock::~FileLock() {
    // Removed while still locked: whoever opened it meanwhile gets the lock only after us, sees
    // that the file is no longer at the path, and starts over on a new one.
    if (fd_.valid() && holds_the_file_at_path()) unlink(path_.c_str());
}

bool FileLock::holds_the_file_at_path() const {
    struct stat held {};
    struct stat at_path {};
    return fstat(fd_.get(), &held) == 0 && lstat(path_.c_str(), &at_path) == 0 &&
           held.st_dev == at_path.st_dev && held.st_ino == at_path.st_ino;
}

}  // namespace platform
