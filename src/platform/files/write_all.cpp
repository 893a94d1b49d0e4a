/*
 * Loops over write and pwrite until the text is used up, dropping the accepted bytes from its
 * front so that a retry resumes at the first unwritten one.
 */
#include "platform/files/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace platform {

tl::expected<void, std::error_code> write_all(int fd, std::string_view text,
                                              const std::function<bool()>& wait_writable) {
    const auto failed = [](int error) {
        return tl::unexpected(std::error_code(error, std::generic_category()));
    };
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n >= 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno == EAGAIN && wait_writable) {
            if (!wait_writable()) return failed(EAGAIN);
        } else if (errno != EINTR) {
            // EAGAIN without a wait_writable ends here too; earlier rounds may already have
            // written part of the text.
            return failed(errno);
        }
    }
    return {};
}

tl::expected<void, std::error_code> write_all_at(int fd, std::string_view text, off_t offset) {
    while (!text.empty()) {
        const ssize_t n = pwrite(fd, text.data(), text.size(), offset);
        if (n >= 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            // Keeps step with the text: if 4 of 10 bytes go out at offset 100, the other 6 follow
            // at 104.
            offset += n;
        } else if (errno != EINTR) {
            return tl::unexpected(std::error_code(errno, std::generic_category()));
        }
    }
    return {};
}

}  // namespace platform
