#include "runner.hpp"

#include <chrono>
#include <exception>

#include "platform/file_system.hpp"
#include "platform/logging.hpp"
#include "platform/process.hpp"
#include "signal_ending.hpp"
#include "url_masking.hpp"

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
    try {
        platform::create_directories(working_dir);
        platform::run_checked({"git", "clone", "--branch", branch, repo_url, repo_dir});
        platform::log_info("Repository cloned successfully");
        return true;
    } catch (const platform::CommandFailed& failure) {
        platform::log_error("Failed to clone repository: " +
                            mask_secret_in(failure.stderr_text(), repo_url));
        report_signal_ending(failure.argv(), failure.exit_status());
    } catch (const std::exception& error) {
        platform::log_error(std::string("Error cloning repository: ") +
                            mask_secret_in(error.what(), repo_url));
    }
    return false;
}

bool TerraformRunner::pull_repository() {
    platform::log_info("Pulling updates from repository...");
    try {
        // git runs in the clone; our own current directory never changes.
        const platform::CommandResult result = platform::run_checked(
            {"git", "pull", "origin", branch},
            {.working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}});
        platform::log_info("Repository updated successfully");
        platform::log_info(mask_secret_in(result.stdout_text, repo_url));
        return true;
    } catch (const platform::CommandFailed& failure) {
        platform::log_error("Failed to pull repository: " +
                            mask_secret_in(failure.stderr_text(), repo_url));
        report_signal_ending(failure.argv(), failure.exit_status());
    } catch (const std::exception& error) {
        platform::log_error(std::string("Error pulling repository: ") +
                            mask_secret_in(error.what(), repo_url));
    }
    return false;
}

bool TerraformRunner::cleanup() {
    try {
        if (!platform::entry_exists(working_dir)) return true;
        platform::log_info("Cleaning up " + working_dir);
        platform::remove_tree(working_dir);
        platform::log_info("Cleanup completed");
        return true;
    } catch (const std::exception& error) {
        platform::log_error(std::string("Error during cleanup: ") + error.what());
        return false;
    }
}
