#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Writes the whole text to fd, going on after writes that an interrupt cut short or left
// partial. Returns 0 when all of it went, else the errno of the write that failed, for the
// caller to report in its own words. A full non-blocking fd (EAGAIN) calls wait_writable,
// when given, and goes on while it answers true; once it answers false, EAGAIN is returned.
[[nodiscard]] int write_all(int fd, std::string_view text,
                            const std::function<bool()>& wait_writable = {});

}  // namespace platform
