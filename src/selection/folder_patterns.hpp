#pragma once

#include <string>
#include <vector>

#include "model/terraform_folder.hpp"

// The folders that --select patterns name.
struct PatternSelection {
    std::vector<int> indexes;  // patterns in the order given, list order within one; no repeats
    std::vector<std::string> unmatched;  // patterns that match no folder, in the order given
};

// A pattern equal to a folder's name selects that folder only. Any other is a shell pattern
// over the whole name, as the shell matches paths: "*", "?" and "[...]" never match a "/", nor
// a "." that begins a name's part (fnmatch with FNM_PATHNAME | FNM_PERIOD), so "apps/*/*"
// leaves out "apps/x/.terraform" and ".git" stays out of "*". A part that is "**" alone
// matches any number of parts, none included ("**" is every folder, "apps/**/prod" every prod
// below apps), and never a part that begins with ".": module copies under .terraform/ stay
// out.
PatternSelection select_by_patterns(const std::vector<TerraformFolder>& folders,
                                    const std::vector<std::string>& patterns);

// The folders named exactly by `names`, in the order given and each once; a name that is no
// folder's is unmatched. Nothing in a name is a pattern.
PatternSelection select_exactly(const std::vector<TerraformFolder>& folders,
                                const std::vector<std::string>& names);
