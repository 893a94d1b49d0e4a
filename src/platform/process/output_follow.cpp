#include "platform/process/output_follow.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace platform {
namespace {

// How far back the start of the line being written is looked for.
constexpr std::size_t kLineLook = 4096;

std::size_t read_at(int fd, char* buffer, std::size_t length, std::size_t offset) {
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = pread(fd, buffer + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot read output");
        if (n == 0) break;  // shorter than it was: what there is
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

OutputFollower::OutputFollower(std::size_t from, std::function<void(std::string_view)> lines,
                               std::function<void()> at_limit)
    : from_(from), to_(from), hand_over_(std::move(lines)), at_limit_(std::move(at_limit)) {}

std::size_t OutputFollower::line_start(int fd, std::size_t size) {
    const std::size_t look = std::min(kLineLook, size);
    char buffer[kLineLook];
    const std::size_t got = read_at(fd, buffer, look, size - look);
    for (std::size_t i = got; i > 0; --i) {
        if (buffer[i - 1] == '\n') return size - look + i;
    }
    // No line end within the look: the file's start, or a line too long to show whole.
    return look == size ? 0 : size;
}

void OutputFollower::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (at_limit_) at_limit_();
}

void OutputFollower::look(int fd, std::size_t size) {
    if (stopped_ || size <= to_) return;
    const std::size_t room = kMostBytes - (to_ - from_);
    // One byte past the room: a line that ends there still fits.
    std::string piece(std::min(size - to_, room + 1), '\0');
    piece.resize(read_at(fd, piece.data(), piece.size(), to_));
    std::size_t take = 0;
    bool full = false;
    for (std::size_t start = 0; start < piece.size();) {
        const std::size_t end = piece.find('\n', start);
        if (end == std::string::npos) {
            // The rest is a line still being written, unless it can no longer fit.
            full = piece.size() > room;
            break;
        }
        if (end + 1 > room || lines_ == kMostLines) {
            full = true;
            break;
        }
        take = end + 1;
        ++lines_;
        start = take;
    }
    if (take > 0) {
        to_ += take;
        hand_over_(std::string_view(piece).substr(0, take));
    }
    if (full) stop();
}

}  // namespace platform
