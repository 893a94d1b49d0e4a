#include "selection/module_calls.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "plan/configuration_files.hpp"
#include "plan/hcl/module_sources.hpp"
#include "platform/files/directory_entries.hpp"
#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/terminal/logging.hpp"
#include "text/visible_text.hpp"

namespace {

// The names of a directory's entries that end in ".tf".
std::vector<std::string> terraform_file_names(const std::string& dir_path) {
    std::vector<std::string> names;
    for (std::string& name : platform::entry_names(dir_path).value_or(std::vector<std::string>{})) {
        if (name.ends_with(".tf")) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

ModuleCalls scan_module_calls(const std::string& repo_dir,
                              const std::vector<std::string>& folder_names,
                              const std::vector<std::vector<std::string>>& folder_files) {
    ModuleCalls calls;
    const std::optional<std::string> root = platform::real_path(repo_dir);
    if (!root) return calls;
    const auto path_of = [&](const std::string& dir) {
        return dir.empty() ? repo_dir : platform::join_path(repo_dir, dir);
    };

    // A module reached through a link is known by the place it leads to, so that a change
    // there is found whichever name calls it. Many calls name one module: each name is
    // resolved once. Folders need no resolving: discovery follows no links.
    // Files are opened relative to the clone: no walk down the whole path for each one.
    const platform::UniqueFd root_fd(open(repo_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd.valid()) return calls;
    std::unordered_map<std::string, std::string> known_as;  // module name -> where it leads
    std::unordered_set<std::string> not_readable;           // modules missing, or outside the clone
    std::unordered_set<std::string> queued(folder_names.begin(), folder_names.end());
    std::deque<std::pair<std::string, const std::vector<std::string>*>> pending;  // dir, files
    for (std::size_t i = 0; i < folder_names.size(); ++i)
        pending.emplace_back(folder_names[i], i < folder_files.size() ? &folder_files[i] : nullptr);
    while (!pending.empty()) {
        const std::string dir = std::move(pending.front().first);
        const std::vector<std::string>* files = pending.front().second;
        pending.pop_front();
        std::vector<std::string>& called = calls[dir];
        if (not_readable.count(dir) != 0) continue;
        const std::string dir_path = path_of(dir);

        for (const std::string& name : files ? *files : terraform_file_names(dir_path)) {
            if (!name.ends_with(".tf")) continue;
            // Terraform passes over hidden files: their calls are no calls.
            if (is_ignored_file(name)) continue;
            const std::optional<std::string> text =
                read_configuration_text_at(root_fd.get(), dir.empty() ? name : dir + "/" + name);
            if (!text) {
                platform::log_warning(
                    "Module calls in " + visible_text(platform::join_path(dir, name)) +
                    " were not read: the file is larger than " + kMaxConfigurationFileText);
                continue;
            }
            const std::vector<std::string> sources = local_module_sources(*text);
            called.reserve(called.size() + sources.size());
            for (const std::string& source : sources) {
                const std::optional<std::string> module = resolve_module_dir(dir, source);
                if (!module) continue;
                auto [known, added] = known_as.try_emplace(*module, *module);
                if (added) {
                    const std::optional<std::string> real = platform::real_path(path_of(*module));
                    std::optional<std::string> inside =
                        real ? platform::path_below(*root, *real) : std::nullopt;
                    if (inside) {
                        known->second = std::move(*inside);
                    } else {
                        not_readable.insert(*module);
                    }
                    // A name leads to one place: only its first sighting can queue that.
                    if (queued.insert(known->second).second)
                        pending.emplace_back(known->second, nullptr);
                }
                called.push_back(known->second);
            }
        }
    }
    return calls;
}
