/*
 * A mutex-guarded list carries the entries while a pipe only wakes the poller; holding one lock
 * over both keeps them in step.
 */
#include "platform/process/end_notices.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {

EndNotices::EndNotices() {
    int fds[2];
    // Without O_NONBLOCK, take() would hang on the drained pipe while holding the lock.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create pipe");
    }
    read_end_ = UniqueFd(fds[0]);
    write_end_ = UniqueFd(fds[1]);
}

void EndNotices::post(std::size_t entry) {
    const std::lock_guard lock(mutex_);
    ended_.push_back(entry);
    const char byte = 'e';
    // A full pipe is readable already: the byte is not needed then.
    [[maybe_unused]] const ssize_t n = write(write_end_.get(), &byte, 1);
}

std::vector<std::size_t> EndNotices::take() {
    const std::lock_guard lock(mutex_);
    char buffer[64];
    // After 130 posts this reads 64, 64 and 2 bytes, then EAGAIN ends it.
    while (read(read_end_.get(), buffer, sizeof buffer) > 0) {
    }
    return std::exchange(ended_, {});
}

}  // namespace platform
