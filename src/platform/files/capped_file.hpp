#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <system_error>
#include <tl/expected.hpp>

namespace platform {

// Why a capped read gave no text; each caller words it for its file.
struct CappedReadError {
    enum class Kind {
        kCannotOpen,  // open or fstat failed: `code` says why
        kNotRegular,  // a directory, a FIFO, a device...: `mode` says which
        kTooLarge,    // larger than the cap, when opened or while it was read
        kReadFailed,  // a read failed: `code` says why
    };
    Kind kind;
    std::error_code code{};
    mode_t mode = 0;
};

// The text of the regular file at `path` (relative to `dir_fd`; AT_FDCWD for the current
// directory), at most `cap` bytes: the one reader of a file whose size outside input decides.
// Opened without blocking, so a FIFO never holds the caller up; a read that an interrupt cut
// short goes on. A regular file's read comes back short only at its end, so a file that does
// not change is read in one call.
tl::expected<std::string, CappedReadError> read_capped_file_at(int dir_fd, const std::string& path,
                                                               std::size_t cap);

}  // namespace platform
