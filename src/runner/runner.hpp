#pragma once

#include <optional>
#include <string>
#include <vector>

#include "flow/run_request.hpp"
#include "model/run_config.hpp"
#include "model/run_report.hpp"
#include "model/terraform_folder.hpp"
#include "platform/files/file_lock.hpp"
#include "ui/dialog.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_defaults.hpp"
#include "workspace/workspace_lock.hpp"

// The one object that carries a run: the repository, its branch and where the clone lives,
// and the methods the front end calls, each a hand-off to the stage that does the work. The
// steps inside a folder's run are the flow's (docs/architecture.md names where each lives).
// Each method logs its own outcome and answers true or false; only Interrupted (Ctrl-C)
// passes through to the front end.
class TerraformRunner {
  public:
    // Without a working directory (or an empty one), a fresh one under /tmp named after the
    // moment of construction. With `checkout`, the folders are that existing checkout's
    // (repo_dir), which the runner never clones, pulls or removes; its own files stay in the
    // working directory.
    TerraformRunner(std::string repo_url, std::optional<std::string> working_dir = std::nullopt,
                    std::string branch = kDefaultBranch,
                    std::optional<std::string> checkout = std::nullopt);
    TerraformRunner(const TerraformRunner&) = delete;
    TerraformRunner& operator=(const TerraformRunner&) = delete;

    const std::string repo_url;
    const std::string branch;
    const std::string working_dir;
    const std::string repo_dir;
    const bool runs_checkout;  // repo_dir is the operator's checkout, not our clone
    // The run's settings, settled by the front end; the run directory in it is the working
    // directory once lock_working_dir holds it.
    RunConfig config{};

    // The workspace and the repository.
    bool is_repo_cloned() const;
    bool clone_repository();
    bool pull_repository();
    bool cleanup();
    // Keeps other runs out of the working directory (created when missing) until the process
    // ends, and makes it the run directory of the steps (config.terraform). False, after an
    // error naming the other run when one holds it already, or the directory that cannot be
    // created and why.
    // Nothing, after the error, when it cannot be had; with kReadingWhenHeld, the answer says
    // whether another run holds it. With wait_seconds, another run's lock is waited for up to
    // that long.
    std::optional<WorkspaceLock> lock_working_dir(LockMode mode = LockMode::kExclusive,
                                                  std::optional<int> wait_seconds = {});
    std::vector<TerraformFolder> find_terraform_subfolders() const;

    // Choosing folders: the checkbox dialog, else the numbered text menu.
    FolderSelection display_menu_dialog(const std::vector<TerraformFolder>& folders);

    // The folder run flow over the selection; without an action, the action menu asks. Each
    // folder's outcome goes into `report` when given (the summary and the JSON report).
    bool run_selected_folder(const RunRequest& request, RunReport* report = nullptr);

  private:
    std::string _get_repo_name() const;
    Workspace _workspace() const;

    std::unique_ptr<platform::FileLock> lock_;
};
