#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One entry of a directory listing, as the kernel gives it.
struct DirectoryEntry {
    std::string_view name;  // valid only during the call
    std::uint8_t type;      // d_type: DT_DIR, DT_REG, DT_LNK..., DT_UNKNOWN where the file
                            // system does not say
};

// Calls `each` for every entry of the open directory `fd`, "." and ".." left out, in the order
// the file system lists them, reading the listing straight from the kernel (getdents64) in
// large batches: no descriptor checks, no per-entry calls. Returns 0, or the errno of a read
// that failed (the entries before it were given).
int for_each_entry(int fd, const std::function<void(const DirectoryEntry&)>& each);

// The names in the directory at `path` (links followed), "." and ".." left out, in the file
// system's order; nothing when it cannot be opened or read to its end. The one listing of a
// directory's names.
std::optional<std::vector<std::string>> entry_names(const std::string& path);

}  // namespace platform
