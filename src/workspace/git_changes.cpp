#include "workspace/git_changes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/process/process.hpp"
#include "platform/terminal/logging.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

std::string git_output(const std::string& repo_dir, const std::vector<std::string>& argv) {
    return platform::run_checked(
               argv, {.working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}})
        .stdout_text.str();
}

}  // namespace

std::optional<std::string> current_commit(const std::string& repo_dir) {
    const platform::CommandResult result = platform::run_command(
        {"git", "rev-parse", "--verify", "--quiet", "HEAD^{commit}"},
        {.working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}});
    if (result.exit_status != 0) return std::nullopt;
    return std::string(trim(result.stdout_text.view()));
}

namespace {

Expected<std::string> resolve_with_git(const std::string& repo_dir, const std::string& revision) {
    const platform::CommandOptions in_clone{
        .working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}};
    // --end-of-options: a revision that starts with "-" is never read as an option of git's.
    // The revision is resolved as given, then peeled to a commit: a suffix appended to it
    // would become part of a ":/text" search.
    const platform::CommandResult resolved = platform::run_command(
        {"git", "rev-parse", "--verify", "--quiet", "--end-of-options", revision}, in_clone);
    if (resolved.exit_status == 0) {
        const platform::CommandResult commit =
            platform::run_command({"git", "rev-parse", "--verify", "--quiet",
                                   std::string(trim(resolved.stdout_text.view())) + "^{commit}"},
                                  in_clone);
        if (commit.exit_status == 0) return std::string(trim(commit.stdout_text.view()));
        return error(ErrorKind::kInvalid, "'" + revision + "' names no single commit");
    }
    // rev-parse --quiet says nothing; git log words what is wrong with the revision.
    const platform::CommandResult explained = platform::run_command(
        {"git", "log", "-1", "--format=%H", "--end-of-options", revision, "--"}, in_clone);
    if (explained.exit_status != 0)
        return error(ErrorKind::kNotFound, std::string(trim(explained.stderr_text.view())));
    return error(ErrorKind::kInvalid, "'" + revision + "' names no single commit");
}

}  // namespace

Expected<std::string> resolve_revision(const std::string& repo_dir, const std::string& revision) {
    try {
        return resolve_with_git(repo_dir, revision);
    } catch (const std::runtime_error& failure) {
        return error(ErrorKind::kFailed, failure.what());
    }
}

std::vector<PathChange> changes_between(const std::string& repo_dir, const std::string& from,
                                        const std::string& to) {
    const std::string listing = git_output(
        repo_dir,
        {"git", "diff", "--name-status", "--no-renames", "--no-ext-diff", "-z", from, to, "--"});
    // -z: "STATUS\0PATH\0" per entry, paths unquoted whatever they hold.
    std::vector<PathChange> changes;
    std::size_t at = 0;
    while (at < listing.size()) {
        const auto status_end = listing.find('\0', at);
        if (status_end == std::string::npos) break;
        const auto path_end = listing.find('\0', status_end + 1);
        if (path_end == std::string::npos) break;
        changes.push_back({listing[at], listing.substr(status_end + 1, path_end - status_end - 1)});
        at = path_end + 1;
    }
    return changes;
}

std::vector<CloneLink> clone_links(const std::string& repo_dir) {
    std::vector<CloneLink> links;
    const std::optional<std::string> root = platform::real_path(repo_dir);
    if (!root) return links;
    // -s -z: "MODE OBJECT STAGE\tPATH\0" per entry, paths unquoted; links have mode 120000.
    const std::string listing = git_output(repo_dir, {"git", "ls-files", "-s", "-z"});
    std::size_t at = 0;
    while (at < listing.size()) {
        const std::size_t end = std::min(listing.find('\0', at), listing.size());
        const std::string_view entry = std::string_view(listing).substr(at, end - at);
        at = end + 1;
        const std::size_t tab = entry.find('\t');
        if (tab == std::string_view::npos || entry.substr(0, 7) != "120000 ") continue;
        const std::string path(entry.substr(tab + 1));
        const std::optional<std::string> real =
            platform::real_path(platform::join_path(repo_dir, path));
        if (!real) continue;
        if (auto target = platform::path_below(*root, *real))
            links.push_back({path, std::move(*target)});
    }
    return links;
}
