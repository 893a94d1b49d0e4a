#pragma once

#include <string>
#include <vector>

#include "selection/changed_folders.hpp"

// The local module calls of the folders and, transitively, of the modules they call. A
// module directory reached through a link inside the clone is named by where the link leads;
// directories outside the clone are not read. A file too large to read gives a WARNING
// naming it.
// `folder_files`, when given, holds each folder's file names as discovery found them (in
// the order of `folder_names`), so those directories are not listed again.
ModuleCalls scan_module_calls(const std::string& repo_dir,
                              const std::vector<std::string>& folder_names,
                              const std::vector<std::vector<std::string>>& folder_files = {});
