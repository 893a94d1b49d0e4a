#pragma once

#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "platform/files/file_lock.hpp"
#include "workspace/workspace.hpp"

// Why the working directory was not locked, in words fit for the log.
struct WorkspaceLockError {
    enum class Kind {
        kHeldElsewhere,  // another run holds it: the message names that run
        kCannotCreate,   // the directory cannot be created: the message says why
    };
    Kind kind;
    std::string message;
};

// Keeps other runs out of the working directory (created when missing) while `lock` holds
// it. A lock that cannot be taken for another reason is a warning; the run goes on without
// it (nothing is returned as an error).
tl::expected<void, WorkspaceLockError> lock_workspace(const Workspace& workspace,
                                                      std::optional<platform::FileLock>& lock);
