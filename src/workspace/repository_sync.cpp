#include "workspace/repository_sync.hpp"

#include <string_view>
#include <vector>

#include "platform/files/file_system.hpp"
#include "platform/terminal/logging.hpp"
#include "platform/process/process.hpp"
#include "platform/terminal/visible_text.hpp"
#include "steps/step_runner.hpp"
#include "workspace/repository_address.hpp"
#include "workspace/url_masking.hpp"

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
                                return std::vector<std::string>{
                                    "git",           "clone",           "--branch",
                                    workspace.branch, workspace.repo_url, workspace.repo_dir};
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
    std::string recorded(origin.stdout_text.view());
    while (!recorded.empty() && (recorded.back() == '\n' || recorded.back() == '\r'))
        recorded.pop_back();
    if (!recorded.empty() && same_repository(workspace.repo_url, recorded)) return {};
    const std::string source = recorded.empty()
                                   ? "no origin address"
                                   : "origin " + platform::visible_text(mask_url_secret(recorded));
    return "the clone in " + workspace.repo_dir + " has " + source + ", not " +
           mask_url_secret(workspace.repo_url) + ". Use another working directory, or remove " +
           workspace.repo_dir + " so that the next run clones afresh";
}

bool pull_repository(const Workspace& workspace) {
    const auto masked = [&](std::string_view text) {
        return mask_secret_in(text, workspace.repo_url);
    };
    platform::log_info("Pulling updates from repository...");
    // git runs in the clone; our own current directory never changes.
    return run_step({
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
                                return std::vector<std::string>{"git", "pull", "origin",
                                                                workspace.branch};
                            },
                        .options = {.working_dir = workspace.repo_dir,
                                    .stdin_text = std::nullopt,
                                    .extra_environment = {}},
                        .on_success =
                            [&](const platform::CommandResult& result) {
                                platform::log_info("Repository updated successfully");
                                platform::log_info(masked(result.stdout_text));
                            },
                        .failed_prefix = "Failed to pull repository: ",
                        .error_prefix = "Error pulling repository: ",
                        .shown = masked,
                    })
        .succeeded;
}
