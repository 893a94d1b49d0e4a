#pragma once

#include <optional>
#include <string>
#include <vector>

#include "changed_folders.hpp"

// What Git says changed in the clone, and the local modules its folders call.

// One entry of `git diff --name-status`: 'A', 'M', 'D', ... and the path in the clone.
struct PathChange {
    char status;
    std::string path;
};

// The commit the clone's HEAD is at; nothing when HEAD names no commit yet.
std::optional<std::string> current_commit(const std::string& repo_dir);

// REV (anything git accepts that names one commit) as a commit id. Throws std::runtime_error
// with git's message when git knows no such revision, or when it names no single commit.
std::string resolve_revision(const std::string& repo_dir, const std::string& revision);

// The paths that differ between two commits; renames show as a deletion and an addition.
std::vector<PathChange> changes_between(const std::string& repo_dir, const std::string& from,
                                        const std::string& to);

// The local module calls of the folders and, transitively, of the modules they call. A
// module directory reached through a link inside the clone is named by where the link leads;
// directories outside the clone are not read. A file too large to read gives a WARNING
// naming it.
// `folder_files`, when given, holds each folder's file names as discovery found them (in
// the order of `folder_names`), so those directories are not listed again.
ModuleCalls scan_module_calls(const std::string& repo_dir,
                              const std::vector<std::string>& folder_names,
                              const std::vector<std::vector<std::string>>& folder_files = {});

// The symbolic links Git tracks in the clone that lead to a place inside it.
std::vector<CloneLink> clone_links(const std::string& repo_dir);
