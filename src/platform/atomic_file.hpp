#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the file at path with text so that a reader sees the old file or the whole new
// one: a temporary file in the same directory, written, flushed to disk, then renamed over
// path. The new file gets the usual permissions (0666 less the umask). Throws
// std::system_error naming the path; no temporary file is left behind.
void write_file_atomically(const std::string& path, std::string_view text);

// Throws std::system_error unless dir is a directory we can create a file in: one is made
// there and removed.
void check_writable_directory(const std::string& dir);

// Throws (std::runtime_error) when something other than a regular file, or a link to one, is at
// path: a device, a FIFO, a directory, a link to a pipe. Renaming over such an entry would
// replace it (the system's /dev/null, say) instead of writing where it leads.
void check_replaceable_file(const std::string& path);

}  // namespace platform
