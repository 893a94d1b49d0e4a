#pragma once

#include <optional>
#include <string>

#include "model/error.hpp"

// The commit --changed compares with, kept in the clone's Git directory from one run to the
// next (tfrunner-changed-base), so that a change is forgotten only once a run has applied it,
// whatever other runs pulled in between.

struct KeptBase {
    std::optional<std::string> commit;  // nothing when none is kept, or when it is lost
    std::optional<std::string> lost;    // a kept commit the clone no longer holds
};
KeptBase kept_changed_base(const std::string& repo_dir);

// Keeps `commit` as the base. kFailed, with the description, when git cannot name the clone's
// Git directory or the file cannot be written.
Expected<void> keep_changed_base(const std::string& repo_dir, const std::string& commit);
