#pragma once

#include <optional>
#include <string>
#include <vector>

#include "flow/run_request.hpp"
#include "model/run_report.hpp"
#include "model/terraform_folder.hpp"
#include "platform/files/file_lock.hpp"
#include "steps/progress_ticker.hpp"
#include "steps/terraform_command.hpp"
#include "ui/dialog.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_defaults.hpp"
#include "workspace/workspace_lock.hpp"

// The one object that carries a run: the repository, its branch and where the clone lives,
// and one method per step. Each method hands its work to the stage that does it. Steps log
// their own outcome and answer true or false; only Interrupted (Ctrl-C) passes through them
// to the front end.
class TerraformRunner {
  public:
    // Without a working directory (or an empty one), a fresh one under /tmp named after the
    // moment of construction. With `checkout`, the folders are that existing checkout's
    // (repo_dir), which the runner never clones, pulls or removes; its own files stay in the
    // working directory.
    TerraformRunner(std::string repo_url, std::optional<std::string> working_dir = std::nullopt,
                    std::string branch = kDefaultBranch,
                    std::optional<std::string> checkout = std::nullopt);
    // The steps stop using this runner's working directory (see lock_working_dir).
    ~TerraformRunner();
    TerraformRunner(const TerraformRunner&) = delete;
    TerraformRunner& operator=(const TerraformRunner&) = delete;

    const std::string repo_url;
    const std::string branch;
    const std::string working_dir;
    const std::string repo_dir;
    const bool runs_checkout;  // repo_dir is the operator's checkout, not our clone

    // The workspace and the repository.
    bool is_repo_cloned() const;
    bool clone_repository();
    bool pull_repository();
    bool cleanup();
    // Keeps other runs out of the working directory (created when missing) until the process
    // ends. False, after an error naming the other run when one holds it already, or the
    // directory that cannot be created and why.
    // Nothing, after the error, when it cannot be had; with kReadingWhenHeld, the answer says
    // whether another run holds it. With wait_seconds, another run's lock is waited for up to
    // that long.
    std::optional<WorkspaceLock> lock_working_dir(LockMode mode = LockMode::kExclusive,
                                                  std::optional<int> wait_seconds = {});
    std::vector<TerraformFolder> find_terraform_subfolders() const;

    // Choosing folders: the checkbox dialog, else the numbered text menu.
    FolderSelection display_menu_dialog(const std::vector<TerraformFolder>& folders);

    // The Terraform steps, in the folder at folder_path.
    bool check_terraform_installed();
    bool validate_terraform_files(const std::string& folder_path);
    bool run_terraform_init(const std::string& folder_path);
    bool run_terraform_plan(const std::string& folder_path,
                            const std::optional<std::string>& vars_file = std::nullopt);
    bool run_terraform_apply(const std::string& folder_path,
                             const std::optional<std::string>& vars_file = std::nullopt,
                             bool auto_approve = false,
                             const std::string& parallelism = kDefaultParallelism);
    bool run_terraform_destroy(const std::string& folder_path,
                               const std::optional<std::string>& vars_file = std::nullopt,
                               bool auto_approve = false);

    // The folder run flow over the selection; without an action, the action menu asks. Each
    // folder's outcome goes into `report` when given (the summary and the JSON report).
    bool run_selected_folder(const RunRequest& request, RunReport* report = nullptr);

  private:
    std::string _get_repo_name() const;
    FolderSelection _fallback_menu(const std::vector<TerraformFolder>& folders);
    static void _print_progress(double start_time, const std::string& operation,
                                const progress::StopSignal& stop_event);
    Workspace _workspace() const;

    std::unique_ptr<platform::FileLock> lock_;
};
