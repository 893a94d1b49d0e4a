#pragma once

#include <string>

#include "platform/files/file_lock.hpp"

// --cleanup: removes the working directory, never following links, and never one of the
// operator's own directories. Our lock file inside it (when `lock` is given) goes last, so
// that no other run can begin there until everything else is gone. Logs its outcome and
// answers true on success or when there is nothing to remove. A working directory that is or
// holds `kept_checkout` (the --checkout a run used) is never removed.
bool remove_workspace(const std::string& working_dir, const platform::FileLock* lock,
                      const std::string& kept_checkout = {});
