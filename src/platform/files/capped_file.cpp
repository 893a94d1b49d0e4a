#include "platform/files/capped_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/unique_fd.hpp"

namespace platform {

tl::expected<std::string, CappedReadError> read_capped_file_at(int dir_fd, const std::string& path,
                                                               std::size_t cap) {
    using Kind = CappedReadError::Kind;
    const auto failed = [](Kind kind, int number) {
        return tl::unexpected(CappedReadError{kind, {number, std::generic_category()}});
    };
    const UniqueFd fd(openat(dir_fd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return failed(Kind::kCannotOpen, errno);
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) return failed(Kind::kCannotOpen, errno);
    if (!S_ISREG(info.st_mode)) {
        return tl::unexpected(CappedReadError{.kind = Kind::kNotRegular, .mode = info.st_mode});
    }
    if (static_cast<std::size_t>(info.st_size) > cap) return failed(Kind::kTooLarge, EFBIG);
    // One read asking for a byte more than the file holds: a regular file's read comes back
    // short only at its end, so a file that did not change takes one call.
    std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t have = 0;
    while (true) {
        const ssize_t got = read(fd.get(), text.data() + have, text.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(Kind::kReadFailed, errno);
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
        if (have < text.size()) break;
        // A file that grew while it was read: read on, within the bound.
        if (text.size() > cap) return failed(Kind::kTooLarge, EFBIG);
        text.resize(std::min(text.size() * 2, cap + 1));
    }
    text.resize(have);
    return text;
}

}  // namespace platform
