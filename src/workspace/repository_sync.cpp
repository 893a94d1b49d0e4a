#include "workspace/repository_sync.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "command/step_runner.hpp"
#include "platform/files/file_system.hpp"
#include "platform/process/process.hpp"
#include "platform/terminal/logging.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"
#include "workspace/repository_address.hpp"
#include "workspace/url_masking.hpp"

namespace {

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

bool holds_clone(const std::string& repo_dir) {
    return platform::entry_exists(repo_dir) &&
           platform::entry_exists(platform::join_path(repo_dir, ".git"));
}

bool clone_repository(const Workspace& workspace) {
    platform::log_info("Cloning repository from " + mask_url_secret(workspace.repo_url));
    const auto masked = [&](std::string_view text) {
        return mask_secret_in(text, workspace.repo_url);
    };
    return run_step({
                        .prepare =
                            [&] {
                                platform::create_directories(workspace.working_dir);
                                return true;
                            },
                        .arguments =
                            [&] {
                                return std::vector<std::string>{"git",
                                                                "clone",
                                                                "--branch",
                                                                workspace.branch,
                                                                workspace.repo_url,
                                                                workspace.repo_dir};
                            },
                        .on_success =
                            [](const platform::CommandResult&) {
                                platform::log_info("Repository cloned successfully");
                            },
                        .failed_prefix = "Failed to clone repository: ",
                        .error_prefix = "Error cloning repository: ",
                        .shown = masked,
                    })
        .succeeded;
}

std::string wrong_clone_message(const Workspace& workspace) {
    // --local: a clone git refuses to read (another owner, a broken .git) is none of our
    // business here; the pull then says what is wrong in git's own words.
    const platform::CommandResult origin = platform::run_command(
        {"git", "config", "--local", "--get", "remote.origin.url"},
        {.working_dir = workspace.repo_dir, .stdin_text = std::nullopt, .extra_environment = {}});
    if (origin.exit_status != 0 && origin.exit_status != 1) return {};
    const std::string recorded(trim(origin.stdout_text.view()));
    if (!recorded.empty() && same_repository(workspace.repo_url, recorded)) return {};
    const std::string source = recorded.empty()
                                   ? "no origin address"
                                   : "origin " + visible_text(mask_url_secret(recorded));
    return "the clone in " + workspace.repo_dir + " has " + source + ", not " +
           mask_url_secret(workspace.repo_url) + ". Use another working directory, or remove " +
           workspace.repo_dir + " so that the next run clones afresh";
}

bool pull_repository(const Workspace& workspace) {
    const auto masked = [&](std::string_view text) {
        return mask_secret_in(text, workspace.repo_url);
    };
    platform::log_info("Pulling updates from repository...");
    std::string ahead;
    // git runs in the clone; our own current directory never changes.
    const bool pulled =
        run_step(
            {
                // Pulling another repository's clone would run its code as if it were
                // ours.
                .prepare =
                    [&] {
                        const std::string wrong = wrong_clone_message(workspace);
                        if (!wrong.empty())
                            platform::log_error("Failed to pull repository: " + wrong);
                        return wrong.empty();
                    },
                .arguments =
                    [&] {
                        return std::vector<std::string>{"git", "pull", "origin", workspace.branch};
                    },
                .options = {.working_dir = workspace.repo_dir,
                            .stdin_text = std::nullopt,
                            .extra_environment = {}},
                .on_success =
                    [&](const platform::CommandResult& result) {
                        ahead = clone_ahead_message(workspace.repo_dir, workspace.branch);
                        if (!ahead.empty()) return;
                        platform::log_info("Repository updated successfully");
                        platform::log_info(masked(result.stdout_text));
                    },
                .failed_prefix = "Failed to pull repository: ",
                .error_prefix = "Error pulling repository: ",
                .shown = masked,
            })
            .succeeded;
    if (!pulled) return false;
    if (ahead.empty()) return true;
    // Running the clone now would apply what the remote no longer holds; nothing is reset
    // unasked.
    platform::log_error("Failed to pull repository: " + masked(ahead));
    return false;
}
