#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/process/captured_text.hpp"

namespace platform {

// Of a standard error longer than head and tail together, only its first kStderrKeptHead and
// last kStderrKeptTail bytes are kept, joined by a line that counts the bytes left out.
constexpr std::size_t kStderrKeptHead = std::size_t{64} << 20;
constexpr std::size_t kStderrKeptTail = std::size_t{64} << 20;

// Reads what is available on the non-blocking fd into text; returns false at end-of-file
// (or a read error, which ends the stream the same way).
bool read_available(int fd, CapturedText& text);

// What BoundedCapture keeps, read from a file of `size` bytes that holds a whole standard
// error (from its start, with pread; the middle of a flood is never read): its first `head`
// and last `tail` bytes. Throws std::system_error.
CapturedText read_bounded(int fd, std::size_t size, std::size_t head = kStderrKeptHead,
                          std::size_t tail = kStderrKeptTail);

// Appends the bytes [from, to) of a file to text, only their first `head` and last `tail`
// bytes when longer, joined by the line that counts what was left out. Throws
// std::system_error.
void append_bounded(int fd, std::size_t from, std::size_t to, CapturedText& text, std::size_t head,
                    std::size_t tail);

// The first `size` bytes of a file, whole. Throws std::system_error.
CapturedText read_whole(int fd, std::size_t size);

// Standard error is only ever shown in a failure message: of a flood, keep the start and the
// end, where the causes are, and count what lies between, so memory stays bounded.
class BoundedCapture {
  public:
    // Reads what is available on the non-blocking fd; returns false at end-of-file.
    bool read_available(int fd);
    // The text kept, with the count of what was left out between its two parts.
    CapturedText finish();

  private:
    void keep_tail(std::string_view data);
    void trim_tail(std::size_t keep);

    CapturedText head_;
    std::string tail_;
    std::size_t left_out_ = 0;
    std::unique_ptr<char[]> scratch_;
};

}  // namespace platform
