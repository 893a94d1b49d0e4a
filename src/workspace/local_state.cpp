#include "workspace/local_state.hpp"

#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/files/file_system.hpp"
#include "platform/process/process.hpp"
#include "platform/signals/interrupt.hpp"
#include "text/visible_text.hpp"

namespace fs = std::filesystem;

namespace {

// How many entries are looked at between two checks for an interrupt.
constexpr int kEntriesPerCheck = 1024;

bool is_state_name(std::string_view name) {
    return name == "terraform.tfstate" || name == "terraform.tfstate.backup" ||
           name == "errored.tfstate" || name.ends_with(".tfstate") ||
           name.ends_with(".tfstate.backup");
}

// The files the clone's Git tracks, relative to the clone; empty when Git cannot tell (then
// every state found is kept, which loses nothing).
std::set<std::string> tracked_files(const std::string& repo_dir) {
    std::set<std::string> tracked;
    try {
        const platform::CommandResult listed = platform::run_command(
            {"git", "ls-files", "-z"},
            {.working_dir = repo_dir, .stdin_text = std::nullopt, .extra_environment = {}});
        if (listed.exit_status != 0) return tracked;
        std::string_view rest = listed.stdout_text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\0');
            tracked.emplace(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    } catch (const std::exception&) {
        tracked.clear();
    }
    return tracked;
}

}  // namespace

std::vector<std::string> untracked_local_states(const std::string& working_dir,
                                                const std::string& repo_dir) {
    std::vector<std::string> found;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(working_dir, error))) return found;
    const fs::path base(working_dir);
    const fs::path clone = fs::path(repo_dir).lexically_normal();
    std::optional<std::set<std::string>> tracked;
    int seen = 0;
    for (fs::recursive_directory_iterator
             entry(base, fs::directory_options::skip_permission_denied, error),
         end;
         !error && entry != end; entry.increment(error)) {
        if (++seen % kEntriesPerCheck == 0) platform::throw_if_interrupted();
        const std::string name = entry->path().filename().string();
        const fs::file_status status = entry->symlink_status(error);
        if (fs::is_directory(status)) {
            if (name == ".git" || name == ".terraform") entry.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status) || !is_state_name(name)) continue;
        const fs::path relative = entry->path().lexically_relative(base);
        if (const std::optional<std::string> in_clone =
                platform::path_below(clone.string(), entry->path().lexically_normal().string())) {
            if (!tracked) tracked = tracked_files(repo_dir);
            if (tracked->count(*in_clone) != 0) continue;
        }
        found.push_back(relative.string());
    }
    return found;
}

std::string kept_local_states_message(const std::string& working_dir,
                                      const std::vector<std::string>& states) {
    std::string list;
    for (const std::string& state : states) {
        list += (list.empty() ? "" : ", ") + visible_text(state);
    }
    return "Cleanup kept " + visible_text(working_dir) +
           ": it holds local Terraform state that Git does not track, which exists nowhere "
           "else (" +
           list + "); --remove-local-state removes it with the rest";
}
