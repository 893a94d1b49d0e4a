#pragma once

#include <memory>
#include <optional>

#include "model/error.hpp"
#include "platform/files/file_lock.hpp"
#include "workspace/workspace.hpp"

// What another run's lock on the working directory means to this one.
enum class LockMode {
    kExclusive,        // this run changes the workspace: another run's lock is an error
    kReadingWhenHeld,  // this run only reads the clone: it goes on, without the lock
};

// The working directory as this run holds it.
struct WorkspaceLock {
    // Held until it is destroyed; empty when another run holds the directory
    // (held_elsewhere), or when the lock could not be taken for another reason (warned).
    std::unique_ptr<platform::FileLock> lock;
    bool held_elsewhere = false;  // kReadingWhenHeld: another run holds it
};

// Keeps other runs out of the working directory (created when missing) while the answer's
// lock lives. A lock that cannot be taken for another reason is a warning; the run goes on
// without it. With kReadingWhenHeld, another run's lock is no error: one WARNING says that the
// clone is read as it is. With wait_seconds (--wait-lock, kExclusive only), another run's lock
// is waited for, up to that long, with a line when the wait begins, a heartbeat while it lasts
// and a line when it ends; an interrupt ends the wait as a failure. Errors: kNoDirectory (the
// message names the directory and why, for the caller to report) and kHeldElsewhere (the
// message names the other run).
Expected<WorkspaceLock> lock_workspace(const Workspace& workspace,
                                       LockMode mode = LockMode::kExclusive,
                                       std::optional<int> wait_seconds = {});
