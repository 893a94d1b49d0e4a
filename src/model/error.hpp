#pragma once

#include <string>
#include <tl/expected.hpp>
#include <utility>

// The one error type of the stages above platform: a failure a caller decides on comes back
// as a value, Expected<T>, never as an exception, an out-parameter or a flag. Code branches on
// the kind; the message is what a user reads, made once where the failure is known (it may
// carry outside text, so it is escaped where it is shown).
enum class ErrorKind {
    kFailed,         // the operation failed; the message says why
    kNotFound,       // a file, folder, commit or program that is not there
    kInvalid,        // input that does not read as what it should be
    kOutsideClone,   // a path that leads out of the clone
    kCommandFailed,  // an outside program ended with a status that is no success
    kHeldElsewhere,  // another run holds a lock
    kNoDirectory,    // a directory that cannot be created
    kEndOfInput,     // the input ended before an answer
};

struct Error {
    ErrorKind kind = ErrorKind::kFailed;
    std::string message{};
};

template <class T>
using Expected = tl::expected<T, Error>;

// return error(ErrorKind::kNotFound, "No such folder: " + name);
inline tl::unexpected<Error> error(ErrorKind kind, std::string message) {
    return tl::unexpected(Error{kind, std::move(message)});
}
