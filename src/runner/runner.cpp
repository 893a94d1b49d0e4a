#include "runner/runner.hpp"

#include <chrono>
#include <exception>

#include "flow/run_flow.hpp"
#include "platform/files/file_system.hpp"
#include "platform/terminal/logging.hpp"
#include "steps/saved_plan.hpp"
#include "ui/folder_menu.hpp"
#include "workspace/discovery.hpp"
#include "workspace/repository_name.hpp"
#include "workspace/repository_sync.hpp"
#include "workspace/workspace_cleanup.hpp"
#include "workspace/workspace_lock.hpp"

namespace {

// Only a caller that gives no working directory gets this one: the front end always gives
// one (its own default is fixed, so that runs find their clone again).
std::string fresh_working_dir() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return "/tmp/terraform_" + std::to_string(seconds.count());
}

// A checkout's path without the trailing "/" that would double in the folders' paths.
std::string checkout_dir(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

TerraformRunner::TerraformRunner(std::string repo_url_, std::optional<std::string> working_dir_,
                                 std::string branch_, std::optional<std::string> checkout)
    : repo_url(std::move(repo_url_)),
      branch(std::move(branch_)),
      working_dir(working_dir_ && !working_dir_->empty() ? *working_dir_ : fresh_working_dir()),
      repo_dir(checkout ? checkout_dir(*checkout) : clone_dir(working_dir, _get_repo_name())),
      runs_checkout(checkout.has_value()) {}

// Runs while the constructor is still building repo_dir, so it may use only members initialized
// earlier, such as repo_url. The fixed name lets construction go on when none can be derived from
// the address.
std::string TerraformRunner::_get_repo_name() const {
    try {
        return repository_name(repo_url);
    } catch (const std::exception&) {
        return "terraform_repo";
    }
}

Workspace TerraformRunner::_workspace() const {
    return {
        .repo_url = repo_url, .branch = branch, .working_dir = working_dir, .repo_dir = repo_dir};
}

bool TerraformRunner::is_repo_cloned() const {
    return holds_clone(repo_dir);
}

bool TerraformRunner::clone_repository() {
    // The leading :: is needed: inside the class the plain name finds this member, which takes no
    // arguments, and hides the free function.
    return ::clone_repository(_workspace());
}

bool TerraformRunner::pull_repository() {
    return ::pull_repository(_workspace());
}

std::optional<WorkspaceLock> TerraformRunner::lock_working_dir(LockMode mode,
                                                               std::optional<int> wait_seconds) {
    Expected<WorkspaceLock> locked = lock_workspace(_workspace(), mode, wait_seconds);
    if (!locked) {
        // A directory that cannot be created holds nothing to guard: the clone, which must
        // create it, fails before git starts and says why in its own words.
        if (locked.error().kind == ErrorKind::kNoDirectory) return WorkspaceLock{};
        platform::log_error(locked.error().message);
        return std::nullopt;
    }
    // Another run holds the directory: what lives there is that run's to look after.
    if (locked->held_elsewhere) return WorkspaceLock{.lock = nullptr, .held_elsewhere = true};
    lock_ = std::move(locked->lock);
    // What the steps keep for a while (Terraform's outputs, reviewed plans) lives here, next
    // to the clone, and is looked after under this lock.
    config.terraform.run_directory = working_dir;
    remove_plans_of_ended_runs(working_dir);
    return WorkspaceLock{};
}

bool TerraformRunner::cleanup() {
    return remove_workspace(working_dir, lock_.get(), runs_checkout ? repo_dir : std::string());
}

std::vector<TerraformFolder> TerraformRunner::find_terraform_subfolders() const {
    return find_terraform_folders(repo_dir);
}

FolderSelection TerraformRunner::display_menu_dialog(const std::vector<TerraformFolder>& folders) {
    return choose_folders(ui::terminal_dialogs(config.dialogs_available, config.colour), folders);
}

bool TerraformRunner::run_selected_folder(const RunRequest& request, RunReport* report) {
    RunReport own_report;
    return run_selection(request, repo_dir,
                         ui::terminal_dialogs(config.dialogs_available, config.colour),
                         report != nullptr ? *report : own_report, config);
}
