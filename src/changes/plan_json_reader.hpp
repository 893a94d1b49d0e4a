#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "changes/change_set.hpp"
#include "changes/digest_key.hpp"

namespace changes {

enum class ReadErrorKind {
    kNotJson,            // not valid JSON
    kCutShort,           // valid so far, but it ends before the document does
    kUnsupportedFormat,  // a format_version whose major is not 1
    kNotAPlan,           // JSON, but not a plan (no format_version, not an object)
    kIo,                 // the file could not be read
};

struct ReadError {
    ReadErrorKind kind = ReadErrorKind::kNotJson;
    // What went wrong, for "plan of NAME could not be read: " + message.
    std::string message;
};

// The change set of `terraform show -json PLANFILE`'s output (format_version 1.x), read as a
// stream: only what the change set needs is kept, so memory stays small whatever the plan's
// size, and no value of the plan is kept (values reach the fingerprints only). Never throws
// (but std::bad_alloc).
tl::expected<ChangeSet, ReadError> read_change_set(std::string_view json, const DigestKey& key);

// The same from a file descriptor, from its current offset to its end, read in pieces. The
// descriptor stays open.
tl::expected<ChangeSet, ReadError> read_change_set_from_fd(int fd, const DigestKey& key);

}  // namespace changes
