#include "platform/files/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace platform {

int write_all(int fd, std::string_view text, const std::function<bool()>& wait_writable) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n >= 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno == EAGAIN && wait_writable) {
            if (!wait_writable()) return EAGAIN;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace platform
