#pragma once

#include <map>
#include <string>
#include <vector>

#include "workspace/git_changes.hpp"

// A folder that a set of changed paths touches.
struct ChangedFolder {
    std::size_t index;   // in the folder list
    std::string module;  // empty: a file of the folder itself changed; else the module that did
                         // ("." for the clone's top directory)
    // A file from outside the folder that the run hands it (--tfvars, --backend-config), when
    // that is what changed: relative to the clone.
    std::string shared_file{};
};

// Directory (relative to the clone, "" for the clone itself) -> the local module directories
// its Terraform files call.
using ModuleCalls = std::map<std::string, std::vector<std::string>>;

// The folders, in list order, that the changed paths touch. A path belongs to the deepest
// directory that contains it among the folders, the module directories and the `gone`
// folders (removed ones, so their own files mark nobody else); a path a link leads to counts
// under the link's name too. A folder counts when one of its own paths changed, or one of a
// module that it calls, directly or through other modules; the module named is the changed
// one fewest calls away. Time linear in the paths, folders and calls.
std::vector<ChangedFolder> changed_folders(const std::vector<std::string>& folder_names,
                                           const std::vector<std::string>& changed_paths,
                                           const ModuleCalls& module_calls,
                                           const std::vector<std::string>& gone = {},
                                           const std::vector<CloneLink>& links = {});

// The folders that deleted paths took away: directories of deleted *.tf / *.tfvars files that
// are no folder now, in the order first met.
std::vector<std::string> removed_folders(const std::vector<std::string>& folder_names,
                                         const std::vector<std::string>& deleted_paths);
