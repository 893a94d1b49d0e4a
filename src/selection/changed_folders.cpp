#include "selection/changed_folders.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

namespace {

std::string parent_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool is_terraform_file(std::string_view path) {
    const auto ends_with = [&](std::string_view suffix) {
        return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
    };
    return ends_with(".tf") || ends_with(".tfvars");
}

}  // namespace

std::vector<ChangedFolder> changed_folders(const std::vector<std::string>& folder_names,
                                           const std::vector<std::string>& changed_paths,
                                           const ModuleCalls& module_calls,
                                           const std::vector<std::string>& gone) {
    std::set<std::string> units(folder_names.begin(), folder_names.end());
    units.insert(gone.begin(), gone.end());
    for (const auto& [dir, modules] : module_calls) units.insert(modules.begin(), modules.end());

    // The directories whose own paths changed: the deepest unit above each path.
    std::set<std::string> touched;
    for (const std::string& path : changed_paths) {
        for (std::string dir = parent_of(path);; dir = parent_of(dir)) {
            if (units.count(dir) != 0) {
                touched.insert(dir);
                break;
            }
            if (dir.empty()) break;
        }
    }

    // The first changed module reached from `dir`, depth first, each directory once.
    const auto changed_module = [&](const std::string& start) -> std::optional<std::string> {
        std::set<std::string> seen{start};
        std::vector<std::string> pending{start};
        while (!pending.empty()) {
            const std::string dir = pending.back();
            pending.pop_back();
            const auto calls = module_calls.find(dir);
            if (calls == module_calls.end()) continue;
            // Reversed onto the stack, so modules are looked at in the order they are called.
            for (auto it = calls->second.rbegin(); it != calls->second.rend(); ++it) {
                if (seen.insert(*it).second) pending.push_back(*it);
            }
            for (const auto& module : calls->second) {
                if (touched.count(module) != 0) return module.empty() ? "." : module;
            }
        }
        return std::nullopt;
    };

    std::vector<ChangedFolder> result;
    for (std::size_t i = 0; i < folder_names.size(); ++i) {
        if (touched.count(folder_names[i]) != 0) {
            result.push_back({i, ""});
        } else if (auto module = changed_module(folder_names[i])) {
            result.push_back({i, std::move(*module)});
        }
    }
    return result;
}

std::vector<std::string> removed_folders(const std::vector<std::string>& folder_names,
                                         const std::vector<std::string>& deleted_paths) {
    const std::set<std::string> present(folder_names.begin(), folder_names.end());
    std::vector<std::string> removed;
    for (const std::string& path : deleted_paths) {
        if (!is_terraform_file(path)) continue;
        const std::string dir = parent_of(path);
        if (dir.empty() || present.count(dir) != 0) continue;
        if (std::find(removed.begin(), removed.end(), dir) == removed.end()) removed.push_back(dir);
    }
    return removed;
}
