#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "runner/runner.hpp"

// Choosing folders without the menu: --select patterns, --changed and --changed-since, and
// the --show-folders listing.

// True when the options choose the folders themselves (the menu is skipped).
bool chooses_by_options(const ParsedOptions& options);

// Before the sync: the commit the clone is at, which --changed compares with. Nothing when
// --changed is not given, and nothing on a first run, before the clone exists.
std::optional<std::string> commit_before_sync(const TerraformRunner& runner,
                                              const ParsedOptions& options);

// The folders that the options choose, as indexes into `folders`, each logged with what
// chose it; or, when the run ends here, the exit status (its messages logged).
struct OptionChoice {
    std::vector<int> indexes;
    std::optional<int> stop_status;
};
OptionChoice choose_by_options(const TerraformRunner& runner, const ParsedOptions& options,
                               const std::vector<TerraformFolder>& folders,
                               const std::optional<std::string>& commit_before);

// One line per folder on standard output: index, name and files (joined by ","),
// tab-separated, names shown with control characters escaped.
void print_folders(const std::vector<TerraformFolder>& folders, const std::vector<int>& indexes);
