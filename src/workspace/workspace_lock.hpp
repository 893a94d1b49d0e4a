#pragma once

#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "platform/files/file_lock.hpp"
#include "workspace/workspace.hpp"

// Keeps other runs out of the working directory (created when missing) while `lock` holds
// it. The error, for the caller to report, names the other run when one holds it already,
// or the directory that cannot be created and why. A lock that cannot be taken for another
// reason is a warning; the run goes on without it.
// With held_elsewhere given (a run that only reads the clone), another run's lock is no
// error: one WARNING says that the clone is read as it is, and *held_elsewhere becomes true.
tl::expected<void, std::string> lock_workspace(const Workspace& workspace,
                                               std::optional<platform::FileLock>& lock,
                                               bool* held_elsewhere = nullptr);
