#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog.hpp"
#include "platform/file_lock.hpp"
#include "run_report.hpp"
#include "reviewed_plan.hpp"

namespace progress {
class StopSignal;
}
class FolderContext;

// One folder of the clone that directly holds Terraform files.
struct TerraformFolder {
    std::string path;  // repo_dir + "/" + name
    std::string name;  // relative to repo_dir, joined by "/"
    std::vector<std::string>
        terraform_files;  // own *.tf / *.tfvars names, listing order; never empty
};

// The DNS registration tool: $HOSTRIG_PATH when set, else the site's standard place.
std::string hostrig_path();
// One line summing up a finished DNS registration run.
std::string dns_summary_line(const std::vector<std::string>& argv, int exit_status,
                             std::string_view out, std::string_view err);

// What every selected folder of one run does after its plan.
struct FolderPlan {
    bool plan_only = false;
    bool apply = false;
    bool destroy = false;
    std::optional<std::string> vars_file;
    bool auto_approve = false;
    bool confirm = false;  // each plan is reviewed, and exactly it applied
    std::string parallelism = "10";
};

// Whether the run goes on after a folder: a failed preparation step stops it.
enum class FolderEnd { kContinue, kStopRun };

// Zero-based indexes into the folder list, in run order; nothing means cancelled.
using FolderSelection = std::optional<std::vector<int>>;

// The state of one run and one method per step. Steps log their own outcome and answer
// true or false; only Interrupted (Ctrl-C) passes through them to the front end.
class TerraformRunner {
  public:
    TerraformRunner(std::string repo_url, std::optional<std::string> working_dir = std::nullopt,
                    std::string branch = "main");

    const std::string repo_url;
    const std::string branch;
    const std::string working_dir;
    const std::string repo_dir;

    // Workspace and repository sync (runner.cpp).
    bool is_repo_cloned() const;
    bool clone_repository();
    bool pull_repository();
    bool cleanup();
    // Keeps other runs out of the working directory (created when missing) until the process
    // ends. False, after an error naming the other run, when one holds it already. A lock that
    // cannot be taken for another reason is a warning; the run goes on.
    bool lock_working_dir();

    // Discovery (discovery.cpp).
    std::vector<TerraformFolder> find_terraform_subfolders() const;

    // Folder selection (menu.cpp).
    FolderSelection display_menu_dialog(const std::vector<TerraformFolder>& folders);

    // Terraform steps (terraform_steps.cpp, apply_destroy.cpp).
    bool check_terraform_installed();
    bool validate_terraform_files(const std::string& folder_path);
    bool run_terraform_init(const std::string& folder_path);
    bool run_terraform_plan(const std::string& folder_path,
                            const std::optional<std::string>& vars_file = std::nullopt);
    bool run_terraform_apply(const std::string& folder_path,
                             const std::optional<std::string>& vars_file = std::nullopt,
                             bool auto_approve = false, const std::string& parallelism = "10");
    bool run_terraform_destroy(const std::string& folder_path,
                               const std::optional<std::string>& vars_file = std::nullopt,
                               bool auto_approve = false);

    // Reviewed runs (confirm_flow.cpp): the plan is saved (when `save`) and shown, and
    // exactly that plan is applied once the operator typed "yes" at the terminal.
    ReviewedPlan run_terraform_saved_plan(const std::string& folder_path,
                                          const std::optional<std::string>& vars_file, bool destroy,
                                          bool save);
    bool run_terraform_apply_saved(const std::string& folder_path, const SavedPlanFile& plan,
                                   const std::string& parallelism);
    bool run_terraform_destroy_saved(const std::string& folder_path, const SavedPlanFile& plan);

    // The folder run flow. With `confirm`, each folder's plan is reviewed before it is applied.
    bool run_selected_folder(const std::vector<int>& folder_indexes, bool plan_only = false,
                             bool apply = false, bool destroy = false,
                             const std::optional<std::string>& vars_file = std::nullopt,
                             bool auto_approve = false, bool confirm = false);

    // The folder list the selection's indexes were chosen from. The run flow then finds each
    // chosen folder by name in its fresh list, so a tree that changed in between never runs
    // another folder than the one chosen. Without it, indexes refer to the fresh list.
    void remember_chosen_from(const std::vector<TerraformFolder>& folders);

    // Test seam: the dialogs used by the menus (the ncurses ones by default).
    void use_dialogs(platform::Dialogs& dialogs) { dialogs_ = &dialogs; }
    // The run flow records each folder's outcome here (the summary and the JSON report).
    void record_run_into(RunReport& report) { report_ = &report; }
    // Up to this many selected folders run at once (1: one after another).
    void set_jobs(int jobs) { jobs_ = jobs; }

    // Internal steps; public so that tests can drive them directly.
    std::string _get_repo_name() const;
    FolderSelection _fallback_menu(const std::vector<TerraformFolder>& folders);
    // The progress ticker's body: rewrites one line of standard output with the elapsed time
    // since start_time (progress::now_seconds()), at once and then once a second, until
    // stop_event is set. Static: a ticker that outlives its wait touches no runner.
    static void _print_progress(double start_time, const std::string& operation,
                                const progress::StopSignal& stop_event);
    std::optional<std::string> _choose_action();
    std::optional<std::string> _fallback_action_menu();
    std::string _ask_parallelism();
    void _register_dns();
    // Empty when the clone's origin is this runner's repository, else what the pull says.
    std::string _wrong_clone_message();
    std::optional<std::size_t> _find_chosen(int index, const std::vector<TerraformFolder>& folders);
    std::string _chosen_name(int index, const std::vector<TerraformFolder>& folders) const;
    // One folder's steps under the per-folder guard, its outcome noted in its record.
    FolderEnd _run_folder(const TerraformFolder& folder, FolderContext& context,
                          const FolderPlan& plan);
    // The selected folders (positions in folders, in run order), up to jobs_ at once.
    bool _run_concurrently(const std::vector<TerraformFolder>& folders,
                           const std::vector<std::size_t>& positions, RunReport& report,
                           const FolderPlan& plan);
    // Asks at the terminal whether to apply (or destroy) what the shown plan holds.
    bool _confirm_changes(const TerraformFolder& folder, bool destroy);
    // After a reviewed plan: nothing when it has no changes, else the question, then the
    // saved plan applied (and the DNS step after an apply) or the folder skipped. Answers
    // succeeded, skipped (declined: neither a success nor a failure of the run) or failed.
    FolderResult _apply_reviewed_plan(const TerraformFolder& folder, const ReviewedPlan& plan,
                                     bool destroy, const std::string& parallelism);

  private:
    platform::Dialogs* dialogs_ = &platform::terminal_dialogs();
    std::optional<std::vector<std::string>> chosen_names_;
    RunReport* report_ = nullptr;
    int jobs_ = 1;
    std::optional<platform::FileLock> lock_;
};
