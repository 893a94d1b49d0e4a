#pragma once

#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "platform/files/file_lock.hpp"
#include "workspace/workspace.hpp"

// Why the working directory could not be locked, for the caller to decide on and report.
struct WorkspaceLockError {
    enum class Kind {
        kNoDirectory,   // the directory cannot be created: the message names it and why
        kHeldElsewhere  // another run holds it: the message names that run
    };
    Kind kind;
    std::string message;
};

// Keeps other runs out of the working directory (created when missing) while `lock` holds
// it. A lock that cannot be taken for another reason is a warning; the run goes on without it.
// With held_elsewhere given (a run that only reads the clone), another run's lock is no
// error: one WARNING says that the clone is read as it is, and *held_elsewhere becomes true.
// With wait_seconds (--wait-lock), another run's lock is waited for, up to that long, with a
// line when the wait begins, a heartbeat while it lasts and a line when it ends; an interrupt
// ends the wait as a failure.
tl::expected<void, WorkspaceLockError> lock_workspace(const Workspace& workspace,
                                                      std::optional<platform::FileLock>& lock,
                                                      bool* held_elsewhere = nullptr,
                                                      std::optional<int> wait_seconds = {});
