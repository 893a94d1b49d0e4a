#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/error.hpp"

// What Git says changed in the clone.

// One entry of `git diff --name-status`: 'A', 'M', 'D', ... and the path in the clone.
struct PathChange {
    char status;
    std::string path;
};

// The commit the clone's HEAD is at; nothing when HEAD names no commit yet.
std::optional<std::string> current_commit(const std::string& repo_dir);

// REV (anything git accepts that names one commit) as a commit id. kNotFound with git's
// message when git knows no such revision, kInvalid when it names no single commit, kFailed
// when git cannot be run (not found, cannot start: the platform's description).
Expected<std::string> resolve_revision(const std::string& repo_dir, const std::string& revision);

// The paths that differ between two commits; renames show as a deletion and an addition.
std::vector<PathChange> changes_between(const std::string& repo_dir, const std::string& from,
                                        const std::string& to);

// A symbolic link in the clone that resolves to a place inside it (both relative to the clone).
struct CloneLink {
    std::string path;
    std::string target;
};

// The symbolic links Git tracks in the clone that lead to a place inside it.
std::vector<CloneLink> clone_links(const std::string& repo_dir);
