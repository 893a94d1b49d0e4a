/*
 * Stores one commit id in a small file inside the clone's Git directory and reads it back. Both
 * directions find the file through base_file, so they agree on its place. Reading checks the
 * text's form first and then asks git whether the clone still has that commit; writing stores the
 * id as it is given.
 */
#include "workspace/changed_base.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "platform/files/atomic_file.hpp"
#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/process/process.hpp"

namespace {

constexpr const char* kBaseFileName = "tfrunner-changed-base";

// Without a line break, find_first_of gives npos and substr keeps the whole text.
std::string first_line(std::string_view text) {
    const std::size_t end = text.find_first_of("\r\n");
    return std::string(text.substr(0, end));
}

platform::CommandOptions in_clone(const std::string& repo_dir) {
    return {.working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}};
}

// The clone's Git directory: ".git", or wherever a ".git" file points.
Expected<std::string> base_file(const std::string& repo_dir) {
    const std::string dot_git = platform::join_path(repo_dir, ".git");
    struct stat info {};
    // lstat does not follow links, so a ".git" that is a link or a plain file is left to git to
    // resolve, and the common case starts no process.
    if (lstat(dot_git.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return platform::join_path(dot_git, kBaseFileName);
    std::string git_dir;
    try {
        const platform::CommandResult result =
            platform::run_checked({"git", "rev-parse", "--absolute-git-dir"}, in_clone(repo_dir));
        git_dir = first_line(result.stdout_text.view());
    } catch (const std::exception& failure) {
        return error(ErrorKind::kFailed, failure.what());
    }
    if (git_dir.empty())
        return error(ErrorKind::kNotFound, "git names no Git directory for the clone");
    return platform::join_path(git_dir, kBaseFileName);
}

// Full lowercase hex ids only, 40 digits for SHA-1 or 64 for SHA-256; abbreviations and branch
// names fail.
bool is_commit_id(std::string_view text) {
    if (text.size() != 40 && text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

KeptBase kept_changed_base(const std::string& repo_dir) {
    const Expected<std::string> path = base_file(repo_dir);
    if (!path) return {};
    // O_NONBLOCK keeps the open from hanging if the path is a FIFO without a writer.
    const platform::UniqueFd fd(open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return {};
    // Ample for the longest id, 64 digits, and its line break.
    char buffer[128];
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got <= 0) return {};
    std::string commit = first_line(std::string_view(buffer, static_cast<std::size_t>(got)));
    // Malformed text is reported as lost too, so `lost` need not hold a commit id.
    if (!is_commit_id(commit)) return {.commit = std::nullopt, .lost = std::move(commit)};
    // The "^{commit}" suffix makes git look the object up; with --verify alone, a full-length id
    // passes even when the object is absent.
    const platform::CommandResult held = platform::run_command(
        {"git", "rev-parse", "--verify", "--quiet", commit + "^{commit}"}, in_clone(repo_dir));
    if (held.exit_status != 0) return {.commit = std::nullopt, .lost = std::move(commit)};
    return {.commit = std::move(commit), .lost = std::nullopt};
}

Expected<void> keep_changed_base(const std::string& repo_dir, const std::string& commit) {
    const Expected<std::string> path = base_file(repo_dir);
    if (!path) return tl::unexpected(path.error());
    try {
        platform::write_file_atomically(*path, commit + "\n");
    } catch (const std::exception& failure) {
        return error(ErrorKind::kFailed, failure.what());
    }
    return {};
}
