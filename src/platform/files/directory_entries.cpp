#include "platform/files/directory_entries.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/files/unique_fd.hpp"

namespace platform {

int for_each_entry(int fd, const std::function<void(const DirectoryEntry&)>& each) {
    // Large enough for a few hundred entries at once; most directories take one read and the
    // read that says the listing ended.
    alignas(dirent64) std::byte buffer[32768];
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        for (ssize_t at = 0; at < got;) {
            dirent64 entry_head{};
            // The record's fixed part, copied out: records are packed at 8-byte steps.
            std::memcpy(&entry_head, buffer + at, offsetof(dirent64, d_name));
            const char* name =
                reinterpret_cast<const char*>(buffer + at + offsetof(dirent64, d_name));
            const std::string_view entry_name(name);
            if (entry_name != "." && entry_name != "..") each({entry_name, entry_head.d_type});
            at += entry_head.d_reclen;
        }
    }
}

std::optional<std::vector<std::string>> entry_names(const std::string& path) {
    const UniqueFd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return std::nullopt;
    std::vector<std::string> names;
    if (for_each_entry(dir.get(),
                       [&](const DirectoryEntry& entry) { names.emplace_back(entry.name); }) != 0) {
        return std::nullopt;
    }
    return names;
}

}  // namespace platform
