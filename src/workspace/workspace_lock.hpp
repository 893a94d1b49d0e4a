#pragma once

#include <optional>

#include "platform/files/file_lock.hpp"
#include "workspace/workspace.hpp"

// Keeps other runs out of the working directory (created when missing) while `lock` holds
// it. False, after an error naming the other run, when one holds it already. A lock that
// cannot be taken for another reason is a warning; the run goes on without it.
// With held_elsewhere given (a run that only reads the clone), another run's lock is no
// error: one WARNING says that the clone is read as it is, *held_elsewhere becomes true and
// the answer is true.
bool lock_workspace(const Workspace& workspace, std::optional<platform::FileLock>& lock,
                    bool* held_elsewhere = nullptr);
