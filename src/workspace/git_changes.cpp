#include "workspace/git_changes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <set>
#include <stdexcept>

#include "selection/module_sources.hpp"
#include "platform/files/file_system.hpp"
#include "platform/process/process.hpp"
#include "platform/files/unique_fd.hpp"

namespace {

// Module files are configuration: anything larger is not read past this.
constexpr std::size_t kMaxModuleFileBytes = std::size_t{4} << 20;

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

std::string git_output(const std::string& repo_dir, const std::vector<std::string>& argv) {
    return platform::run_checked(
               argv, {.working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}})
        .stdout_text.str();
}

// The text of a regular file, up to the bound; empty for anything else (a FIFO never blocks).
std::string read_regular_file(const std::string& path) {
    const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return {};
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    std::string text;
    char buffer[65536];
    while (text.size() < kMaxModuleFileBytes) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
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
    const platform::CommandResult resolved = platform::run_command(
        {"git", "rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}"},
        in_clone);
    if (resolved.exit_status == 0) return trimmed(resolved.stdout_text.view());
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
    const auto inside_clone = [&](const std::string& path) {
        return path == *root || path.rfind(*root + "/", 0) == 0;
    };

    std::set<std::string> seen_real;  // links can make two names of one directory
    std::deque<std::string> pending(folder_names.begin(), folder_names.end());
    while (!pending.empty()) {
        const std::string dir = pending.front();
        pending.pop_front();
        if (calls.count(dir) != 0) continue;
        std::vector<std::string>& called = calls[dir];
        const std::string dir_path = dir.empty() ? repo_dir : platform::join_path(repo_dir, dir);
        const std::optional<std::string> real = real_path(dir_path);
        if (!real || !inside_clone(*real) || !seen_real.insert(*real).second) continue;

        for (const std::string& name : terraform_file_names(dir_path)) {
            for (const std::string& source :
                 local_module_sources(read_regular_file(platform::join_path(dir_path, name)))) {
                const std::optional<std::string> module = resolve_module_dir(dir, source);
                if (!module) continue;
                called.push_back(*module);
                pending.push_back(*module);
            }
        }
    }
    return calls;
}
