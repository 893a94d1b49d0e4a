#include "runner.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "platform/file_system.hpp"
#include "platform/logging.hpp"
#include "platform/process.hpp"
#include "platform/visible_text.hpp"
#include "repository_address.hpp"
#include "step_runner.hpp"
#include "url_masking.hpp"
#include "workspace_guard.hpp"

namespace {

std::string default_working_dir() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return "/tmp/terraform_" + std::to_string(seconds.count());
}

std::string repo_name_from(const std::string& url) {
    const auto slash = url.rfind('/');
    std::string last = slash == std::string::npos ? url : url.substr(slash + 1);
    if (url.size() >= 4 && url.compare(url.size() - 4, 4, ".git") == 0) {
        for (auto pos = last.find(".git"); pos != std::string::npos; pos = last.find(".git", pos)) {
            last.erase(pos, 4);
        }
    }
    return last;
}

std::string dir_of_clone(const std::string& working_dir, const std::string& name) {
    if (!working_dir.empty() && working_dir.back() == '/') return working_dir + name;
    return working_dir + "/" + name;
}

struct WorkspaceLockPlace {
    std::string dir;
    std::string name;
};

// The lock file lives in the working directory; when the clone is the working directory
// itself (a URL ending in "/"), it lies beside it instead, since git clones only into an
// empty directory.
WorkspaceLockPlace workspace_lock_place(const std::string& working_dir,
                                        const std::string& repo_dir) {
    constexpr const char* kLockName = ".tfrunner.lock";
    if (repo_dir.empty() || repo_dir.back() != '/') return {working_dir, kLockName};
    const std::filesystem::path dir = std::filesystem::path(working_dir).lexically_normal();
    const std::filesystem::path trimmed = dir.has_filename() ? dir : dir.parent_path();
    if (!trimmed.has_filename() || trimmed.filename() == "." || trimmed.filename() == "..")
        return {working_dir, kLockName};
    const std::string parent = trimmed.has_parent_path() ? trimmed.parent_path().string() : ".";
    return {parent, trimmed.filename().string() + kLockName};
}

std::string first_line(std::string_view text) {
    return std::string(text.substr(0, text.find_first_of("\r\n")));
}

// Empty when the clone holds nothing that the branch just fetched does not; else why the
// pull must count as failed. git pull never moves HEAD backwards: after the remote's branch
// was rolled back (force-pushed to an older commit) it says "Already up to date" and leaves
// the clone on the commits the remote took away.
std::string clone_ahead_message(const std::string& repo_dir, const std::string& branch) {
    const platform::CommandOptions in_clone{
        .working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}};
    // FETCH_HEAD: what this pull fetched of the branch, whatever refspec the clone has.
    const platform::CommandResult both = platform::run_command(
        {"git", "rev-parse", "FETCH_HEAD^{commit}", "HEAD^{commit}"}, in_clone);
    if (both.exit_status != 0) return {};
    const std::string_view lines = both.stdout_text.view();
    const std::string remote = first_line(lines);
    const std::string head = first_line(lines.substr(std::min(lines.find('\n') + 1, lines.size())));
    if (remote.empty() || head.empty() || remote == head) return {};
    const platform::CommandResult contained =
        platform::run_command({"git", "merge-base", "--is-ancestor", head, remote}, in_clone);
    if (contained.exit_status == 0) return {};
    const std::string where = "origin/" + branch + " (" + remote.substr(0, 12) + ")";
    if (contained.exit_status != 1) {
        return "cannot tell whether " + where + " holds the clone's commit " + head.substr(0, 12) +
               ": " + first_line(contained.stderr_text.view());
    }
    return "the clone in " + repo_dir + " is at " + head.substr(0, 12) + ", which " + where +
           " does not hold: the remote branch was moved back or rewritten, or the clone has "
           "commits of its own. Remove " +
           repo_dir +
           " so that the next run clones afresh, or reset the clone to the remote (git -C " +
           repo_dir + " reset --hard " + remote.substr(0, 12) + ")";
}

}  // namespace

TerraformRunner::TerraformRunner(std::string repo_url_, std::optional<std::string> working_dir_,
                                 std::string branch_)
    : repo_url(std::move(repo_url_)),
      branch(std::move(branch_)),
      working_dir(working_dir_ && !working_dir_->empty() ? *working_dir_ : default_working_dir()),
      repo_dir(dir_of_clone(working_dir, _get_repo_name())) {}

std::string TerraformRunner::_get_repo_name() const {
    try {
        return repo_name_from(repo_url);
    } catch (const std::exception&) {
        return "terraform_repo";
    }
}

bool TerraformRunner::is_repo_cloned() const {
    return platform::entry_exists(repo_dir) &&
           platform::entry_exists(platform::join_path(repo_dir, ".git"));
}

bool TerraformRunner::clone_repository() {
    platform::log_info("Cloning repository from " + mask_url_secret(repo_url));
    const auto masked = [this](std::string_view text) { return mask_secret_in(text, repo_url); };
    return static_cast<bool>(run_step({
        .prepare =
            [this] {
                platform::create_directories(working_dir);
                return true;
            },
        .arguments =
            [this] {
                return std::vector<std::string>{"git",  "clone",  "--branch",
                                                branch, repo_url, repo_dir};
            },
        .on_success =
            [](const platform::CommandResult&) {
                platform::log_info("Repository cloned successfully");
            },
        .failed_prefix = "Failed to clone repository: ",
        .error_prefix = "Error cloning repository: ",
        .shown = masked,
    }));
}

std::string TerraformRunner::_wrong_clone_message() {
    // --local: a clone git refuses to read (another owner, a broken .git) is none of our
    // business here; the pull then says what is wrong in git's own words.
    const platform::CommandResult origin = platform::run_command(
        {"git", "config", "--local", "--get", "remote.origin.url"},
        {.working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}});
    if (origin.exit_status != 0 && origin.exit_status != 1) return {};
    std::string recorded(origin.stdout_text.view());
    while (!recorded.empty() && (recorded.back() == '\n' || recorded.back() == '\r'))
        recorded.pop_back();
    if (!recorded.empty() && same_repository(repo_url, recorded)) return {};
    const std::string source = recorded.empty()
                                   ? "no origin address"
                                   : "origin " + platform::visible_text(mask_url_secret(recorded));
    return "the clone in " + repo_dir + " has " + source + ", not " + mask_url_secret(repo_url) +
           ". Use another working directory, or remove " + repo_dir +
           " so that the next run clones afresh";
}

bool TerraformRunner::pull_repository() {
    const auto masked = [this](std::string_view text) { return mask_secret_in(text, repo_url); };
    platform::log_info("Pulling updates from repository...");
    std::string ahead;
    // git runs in the clone; our own current directory never changes.
    const bool pulled = static_cast<bool>(run_step({
        // Pulling another repository's clone would run its code as if it were ours.
        .prepare =
            [this] {
                const std::string wrong = _wrong_clone_message();
                if (!wrong.empty()) platform::log_error("Failed to pull repository: " + wrong);
                return wrong.empty();
            },
        .arguments =
            [this] {
                return std::vector<std::string>{"git", "pull", "origin", branch};
            },
        .options = {.working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}},
        .on_success =
            [&](const platform::CommandResult& result) {
                ahead = clone_ahead_message(repo_dir, branch);
                if (!ahead.empty()) return;
                platform::log_info("Repository updated successfully");
                platform::log_info(masked(result.stdout_text));
            },
        .failed_prefix = "Failed to pull repository: ",
        .error_prefix = "Error pulling repository: ",
        .shown = masked,
    }));
    if (!pulled) return false;
    if (ahead.empty()) return true;
    // Running the clone now would apply what the remote no longer holds; nothing is reset
    // unasked.
    platform::log_error("Failed to pull repository: " + masked(ahead));
    return false;
}

bool TerraformRunner::lock_working_dir() {
    const WorkspaceLockPlace place = workspace_lock_place(working_dir, repo_dir);
    try {
        platform::create_directories(place.dir);
    } catch (const std::exception&) {
        return true;  // nothing can happen there: the clone says why in its own words
    }
    try {
        lock_.emplace(place.dir, place.name);
    } catch (const platform::LockHeldElsewhere& held) {
        const std::string who =
            held.holder() > 0 ? "(pid " + std::to_string(held.holder()) + ") " : "";
        platform::log_error("Another tfrunner run " + who + "is using the working directory " +
                            working_dir + "; wait for it to end, or use another working directory");
        return false;
    } catch (const std::exception& error) {
        platform::log_warning(std::string("Cannot lock the working directory: ") + error.what() +
                              "; another run could use it at the same time");
    }
    return true;
}

bool TerraformRunner::cleanup() {
    try {
        if (!platform::entry_exists(working_dir)) return true;
        platform::log_info("Cleaning up " + working_dir);
        if (const auto reason = reason_never_to_remove(working_dir)) {
            throw std::runtime_error("refusing to remove '" + working_dir + "': " + *reason);
        }
        // Our lock file goes last: until everything else is gone, no other run can begin here.
        const bool lock_inside =
            lock_ && lock_->path() == platform::join_path(working_dir, lock_->name());
        platform::remove_tree(working_dir, lock_inside ? lock_->name() : std::string());
        platform::log_info("Cleanup completed");
        return true;
    } catch (const std::exception& error) {
        platform::log_error(std::string("Error during cleanup: ") + error.what());
        return false;
    }
}
