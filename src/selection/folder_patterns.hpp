#pragma once

#include <string>
#include <vector>

#include "workspace/terraform_folder.hpp"

// The folders that --select patterns name.
struct PatternSelection {
    std::vector<int> indexes;  // patterns in the order given, list order within one; no repeats
    std::vector<std::string> unmatched;  // patterns that match no folder, in the order given
};

// Each pattern is a folder name as listed or a shell pattern over the whole name; "*" and "?"
// never match a "/" (fnmatch with FNM_PATHNAME).
PatternSelection select_by_patterns(const std::vector<TerraformFolder>& folders,
                                    const std::vector<std::string>& patterns);
