#include "change_detection.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <stdexcept>

#include "module_sources.hpp"
#include "platform/file_system.hpp"
#include "platform/logging.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "platform/visible_text.hpp"

namespace {

// Module files are configuration: anything larger is not read, and said so.
constexpr std::size_t kMaxModuleFileBytes = std::size_t{16} << 20;
constexpr const char* kMaxModuleFileText = "16 MiB";

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

std::string git_output(const std::string& repo_dir, const std::vector<std::string>& argv) {
    return platform::run_checked(
               argv, {.working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}})
        .stdout_text.str();
}

// The text of a regular file; empty for anything else (a FIFO never blocks). Nothing when
// the file is larger than the bound.
std::optional<std::string> read_regular_file(const std::string& path) {
    const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::string();
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
    if (static_cast<std::size_t>(info.st_size) > kMaxModuleFileBytes) return std::nullopt;
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxModuleFileBytes) return std::nullopt;  // it grew meanwhile
    }
    return text;
}

// The names of a directory's entries that end in ".tf".
std::vector<std::string> terraform_file_names(const std::string& dir_path) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(dir_path.c_str()), closedir);
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() >= 3 && name.substr(name.size() - 3) == ".tf") names.emplace_back(name);
    }
    return names;
}

std::optional<std::string> real_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

// `path` (absolute, links resolved) relative to the clone's resolved root; nothing when it
// lies outside.
std::optional<std::string> inside_clone(const std::string& root, const std::string& path) {
    if (path == root) return std::string();
    if (path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/')
        return path.substr(root.size() + 1);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> current_commit(const std::string& repo_dir) {
    const platform::CommandResult result = platform::run_command(
        {"git", "rev-parse", "--verify", "--quiet", "HEAD^{commit}"},
        {.working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}});
    if (result.exit_status != 0) return std::nullopt;
    return trimmed(result.stdout_text.view());
}

std::string resolve_revision(const std::string& repo_dir, const std::string& revision) {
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
                                   trimmed(resolved.stdout_text.view()) + "^{commit}"},
                                  in_clone);
        if (commit.exit_status == 0) return trimmed(commit.stdout_text.view());
        throw std::runtime_error("'" + revision + "' names no single commit");
    }
    // rev-parse --quiet says nothing; git log words what is wrong with the revision.
    const platform::CommandResult explained = platform::run_command(
        {"git", "log", "-1", "--format=%H", "--end-of-options", revision, "--"}, in_clone);
    if (explained.exit_status != 0) throw std::runtime_error(trimmed(explained.stderr_text.view()));
    throw std::runtime_error("'" + revision + "' names no single commit");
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

ModuleCalls scan_module_calls(const std::string& repo_dir,
                              const std::vector<std::string>& folder_names) {
    ModuleCalls calls;
    const std::optional<std::string> root = real_path(repo_dir);
    if (!root) return calls;
    const auto path_of = [&](const std::string& dir) {
        return dir.empty() ? repo_dir : platform::join_path(repo_dir, dir);
    };

    std::deque<std::string> pending(folder_names.begin(), folder_names.end());
    while (!pending.empty()) {
        const std::string dir = pending.front();
        pending.pop_front();
        if (calls.count(dir) != 0) continue;
        std::vector<std::string>& called = calls[dir];
        const std::string dir_path = path_of(dir);
        const std::optional<std::string> real = real_path(dir_path);
        if (!real || !inside_clone(*root, *real)) continue;

        for (const std::string& name : terraform_file_names(dir_path)) {
            const std::string file = platform::join_path(dir_path, name);
            const std::optional<std::string> text = read_regular_file(file);
            if (!text) {
                platform::log_warning(
                    "Module calls in " + platform::visible_text(platform::join_path(dir, name)) +
                    " were not read: the file is larger than " + kMaxModuleFileText);
                continue;
            }
            for (const std::string& source : local_module_sources(*text)) {
                std::optional<std::string> module = resolve_module_dir(dir, source);
                if (!module) continue;
                // A module reached through a link is known by the place it leads to, so a
                // change there is found whichever name calls it.
                if (const auto real_module = real_path(path_of(*module))) {
                    if (auto inside = inside_clone(*root, *real_module)) module = std::move(inside);
                }
                called.push_back(*module);
                pending.push_back(*module);
            }
        }
    }
    return calls;
}

std::vector<CloneLink> clone_links(const std::string& repo_dir) {
    std::vector<CloneLink> links;
    const std::optional<std::string> root = real_path(repo_dir);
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
        const std::optional<std::string> real = real_path(platform::join_path(repo_dir, path));
        if (!real) continue;
        if (auto target = inside_clone(*root, *real)) links.push_back({path, std::move(*target)});
    }
    return links;
}
