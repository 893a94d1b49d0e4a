#include "platform/process/bounded_capture.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform {
namespace {

constexpr std::size_t kReadChunk = 1 << 20;

std::string left_out_line(std::size_t left_out) {
    return "\n[... " + std::to_string(left_out) + " bytes of standard error left out ...]\n";
}

// Reads by explicit offset, so the descriptor's own position is neither used nor moved; short
// reads just advance from and shrink length.
void append_from(int fd, std::size_t from, std::size_t length, CapturedText& text) {
    while (length > 0) {
        const ssize_t n = pread(fd, text.reserve_tail(length), length, static_cast<off_t>(from));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot read output");
        if (n == 0) return;  // shorter than it was: what there is
        text.commit(static_cast<std::size_t>(n));
        from += static_cast<std::size_t>(n);
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace

CapturedText read_whole(int fd, std::size_t size) {
    CapturedText text;
    append_from(fd, 0, size, text);
    return text;
}

void append_bounded(int fd, std::size_t from, std::size_t to, CapturedText& text, std::size_t head,
                    std::size_t tail) {
    if (to <= from) return;
    if (to - from <= head + tail) {
        append_from(fd, from, to - from, text);
        return;
    }
    append_from(fd, from, head, text);
    text.append(left_out_line(to - from - head - tail));
    append_from(fd, to - tail, tail, text);
}

CapturedText read_bounded(int fd, std::size_t size, std::size_t head, std::size_t tail) {
    CapturedText text;
    append_bounded(fd, 0, size, text, head, tail);
    return text;
}

bool read_available(int fd, CapturedText& text) {
    for (;;) {
        char* tail = text.reserve_tail(kReadChunk);
        const ssize_t n = read(fd, tail, kReadChunk);
        if (n > 0) {
            text.commit(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // Reached only when read failed, so errno is fresh: EAGAIN means the pipe is empty for now
        // but still open.
        return errno == EAGAIN;
    }
}

bool BoundedCapture::read_available(int fd) {
    for (;;) {
        ssize_t n = 0;
        if (head_.size() < kStderrKeptHead) {
            // Capping the read at the head's remaining room makes the head end exactly at its
            // limit, with the next byte going to the tail.
            const std::size_t room = std::min(kReadChunk, kStderrKeptHead - head_.size());
            n = read(fd, head_.reserve_tail(room), room);
            if (n > 0) {
                head_.commit(static_cast<std::size_t>(n));
                continue;
            }
        } else {
            if (!scratch_) scratch_ = std::make_unique<char[]>(kReadChunk);
            n = read(fd, scratch_.get(), kReadChunk);
            if (n > 0) {
                keep_tail(std::string_view(scratch_.get(), static_cast<std::size_t>(n)));
                continue;
            }
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN;
    }
}

CapturedText BoundedCapture::finish() {
    // The tail may hold almost twice its limit here, so this last trim must come before left_out_
    // is read. The head is moved out afterwards, so call this once, after the last read.
    trim_tail(kStderrKeptTail);
    CapturedText text = std::move(head_);
    if (left_out_ > 0) text.append(left_out_line(left_out_));
    text.append(tail_);
    return text;
}

void BoundedCapture::keep_tail(std::string_view data) {
    tail_.append(data);
    // Trimming only at 128 MiB means each erase, which shifts the 64 MiB kept, is paid for by at
    // least 64 MiB of new data.
    if (tail_.size() >= 2 * kStderrKeptTail) trim_tail(kStderrKeptTail);  // amortised
}

void BoundedCapture::trim_tail(std::size_t keep) {
    if (tail_.size() <= keep) return;
    left_out_ += tail_.size() - keep;
    tail_.erase(0, tail_.size() - keep);
}

}  // namespace platform
