#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/environment_files.hpp"
#include "model/run_report.hpp"
#include "model/terraform_folder.hpp"
#include "plan/folder_dependencies.hpp"

// Choosing folders without the menu: --select patterns, --changed and --changed-since, and
// the --show-folders listing.

// The options that choose folders.
struct FolderChoiceOptions {
    std::vector<std::string> select{};           // --select patterns, in the order given
    bool changed = false;                        // --changed
    std::optional<std::string> changed_since{};  // --changed-since REV
    std::vector<std::string> exact{};            // --select-exact names, in the order given
    // --backend-config and --tfvars: a change to a file they resolve to for a folder changes
    // that folder.
    EnvironmentFiles environment{};
};

// True when the options choose the folders themselves (the menu is skipped).
bool chooses_by_options(const FolderChoiceOptions& options);

// Before the sync: the commit --changed compares with. That is the base kept in the clone
// since the last run that applied every changed folder; without one, the commit the clone is
// at, which is then kept. Nothing when --changed is not given, and nothing on a first run,
// before the clone exists.
std::optional<std::string> commit_before_sync(const std::string& repo_dir,
                                              const FolderChoiceOptions& options);

// After this run made the clone: with --changed, its commit is kept as the base.
void start_changed_base(const std::string& repo_dir, const FolderChoiceOptions& options);

// After the run flow of a --changed run that chose every changed folder: when the action was
// apply or destroy and every folder succeeded, `head` (the commit compared) becomes the base.
// A plan, a failed, declined or cancelled folder leave the base where it is.
void settle_changed_base(const std::string& repo_dir, const std::string& head,
                         const RunReport& report);

// Why a run ends at the choice, its messages logged: nothing changed to run, or the options
// could not choose (an unmatched pattern, an unknown revision, git failing). The exit status
// for each is app's to decide.
enum class ChoiceStop { kNothingToRun, kFailed };

// The folders that the options choose, as indexes into `folders`, each logged with what
// chose it; or why the run ends here.
struct OptionChoice {
    std::vector<int> indexes;
    std::optional<ChoiceStop> stop;
    // --changed with every changed folder chosen: the commit they were compared at.
    std::optional<std::string> changed_head;
};
OptionChoice choose_by_options(const std::string& repo_dir, const FolderChoiceOptions& options,
                               const std::vector<TerraformFolder>& folders,
                               const std::optional<std::string>& commit_before);

// How --include-dependencies grows a selection: by what it needs, or (`reverse`, as for
// destroy) by what needs it, as a run with the same options grows it.
struct DependencyGrowth {
    bool include_dependencies = false;
    bool reverse = false;
};

// One line per folder of the selection (grown by `growth`) on standard output: index, name, files
// (joined by ","), the folders it needs (joined by ",") and its wave (0 when it needs nothing, else
// 1 + the highest wave of what it needs), tab-separated, names shown with control characters
// escaped, from the dependencies read for the run. Remote-state blocks whose state could not be
// resolved are logged (WARNING). False, with the ERROR logged, for a bad .tfrunner-after line or a
// cycle the selection touches (nothing printed).
// With `environment`, each folder that uses files from outside it (--backend-config, --tfvars)
// is also named with them in an INFO line.
bool print_folders(const std::vector<TerraformFolder>& folders, const std::vector<int>& selection,
                   const FolderDependencies& dependencies, const DependencyGrowth& growth,
                   const EnvironmentFiles& environment = {});
