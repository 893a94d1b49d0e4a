#pragma once

#include <string>
#include <vector>

#include "platform/process/process.hpp"

namespace platform {

// posix_spawnp failed with `error`: throws what really happened. ENOENT is CommandNotFound
// only when no such program exists; a program that exists but cannot run, a working
// directory that vanished, too large an environment or argument list are worded as such
// (CommandCannotStart, or std::system_error for the directory). envp: what the child was
// to receive.
[[noreturn]] void throw_start_failure(int error, const std::vector<std::string>& argv,
                                      const CommandOptions& options, char* const* envp);

}  // namespace platform
