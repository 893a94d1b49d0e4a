#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

namespace platform {

// Writes the whole text to fd, going on after writes that an interrupt cut short or left
// partial. Answers the error of the write that failed, for the caller to report in its own
// words. A full non-blocking fd (EAGAIN) calls wait_writable, when given, and goes on while it
// answers true; once it answers false, the error is EAGAIN
// (std::errc::resource_unavailable_try_again).
[[nodiscard]] tl::expected<void, std::error_code> write_all(
    int fd, std::string_view text, const std::function<bool()>& wait_writable = {});

// The same at `offset` of a file (pwrite: the descriptor's own position stays where it is).
[[nodiscard]] tl::expected<void, std::error_code> write_all_at(int fd, std::string_view text,
                                                               off_t offset);

}  // namespace platform
