#include "workspace/pinned_commit.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "platform/process/process.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"
#include "workspace/git_changes.hpp"

namespace {

platform::CommandResult git_in(const std::string& dir, const std::vector<std::string>& argv) {
    return platform::run_command(
        argv, {.working_dir = dir, .stdin_text = std::nullopt, .extra_environment = {}});
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The full id of the commit `commit` abbreviates, as Git knows it in `dir`. Only a commit whose
// id starts with those digits counts: a branch or tag that happens to be spelt in hex does not.
std::optional<std::string> full_commit_id(const std::string& dir, const std::string& commit) {
    const platform::CommandResult resolved = git_in(
        dir, {"git", "rev-parse", "--verify", "--quiet", "--end-of-options", commit + "^{commit}"});
    if (resolved.exit_status != 0) return std::nullopt;
    std::string id(trim(resolved.stdout_text.view()));
    if (!id.starts_with(lowered(commit))) return std::nullopt;
    return id;
}

std::string short_id(const std::string& id) {
    return id.substr(0, 12);
}

}  // namespace

tl::expected<std::string, PinnedCommitError> check_checkout_at(const std::string& dir,
                                                               const std::string& commit) {
    const std::optional<std::string> head = current_commit(dir);
    if (!head)
        return tl::unexpected(PinnedCommitError{"The checkout " + visible_text(dir) +
                                                " is no Git checkout with a commit"});
    const std::optional<std::string> wanted = full_commit_id(dir, commit);
    if (!wanted)
        return tl::unexpected(PinnedCommitError{"The checkout " + visible_text(dir) + " is at " +
                                                short_id(*head) + " and has no commit " + commit});
    if (*wanted != *head)
        return tl::unexpected(PinnedCommitError{"The checkout " + visible_text(dir) + " is at " +
                                                short_id(*head) + ", not at the commit " + commit +
                                                " this run must use"});
    return *head;
}

tl::expected<std::string, PinnedCommitError> check_out_commit(const std::string& repo_dir,
                                                              const std::string& branch,
                                                              const std::string& commit) {
    const std::optional<std::string> wanted = full_commit_id(repo_dir, commit);
    const std::string on_branch = "origin/" + branch;
    if (!wanted)
        return tl::unexpected(PinnedCommitError{"The commit " + commit + " is not in the clone (" +
                                                visible_text(on_branch) + " was fetched)"});
    const platform::CommandResult contained = git_in(
        repo_dir, {"git", "merge-base", "--is-ancestor", *wanted, "refs/remotes/" + on_branch});
    if (contained.exit_status == 1)
        return tl::unexpected(PinnedCommitError{"The commit " + commit + " is not on the branch " +
                                                visible_text(branch) + "; refusing to run it"});
    if (contained.exit_status != 0)
        return tl::unexpected(PinnedCommitError{
            "Cannot tell whether the branch " + visible_text(branch) + " holds the commit " +
            commit + ": " + visible_text(trim(contained.stderr_text.view()))});
    const platform::CommandResult checked_out =
        git_in(repo_dir, {"git", "checkout", "--quiet", "--detach", *wanted});
    if (checked_out.exit_status != 0)
        return tl::unexpected(
            PinnedCommitError{"Cannot check out the commit " + commit + ": " +
                              visible_text(trim(checked_out.stderr_text.view()))});
    return *wanted;
}
