#include "selection/changed_folders.hpp"

#include <algorithm>
#include <deque>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

// A link can lead back into a directory above it; an alias is never followed through more
// links than this.
constexpr int kMaxLinkHops = 8;

// The changed paths, and for each the other names it has through links inside the clone:
// "shared/common.tf" is also "apps/api/common.tf" when that file links to it, and
// "modules/vpc/main.tf" is also "apps/api/vpc/main.tf" when "apps/api/vpc" links to
// "modules/vpc". A link to a folder or module directory adds nothing: Terraform reads such a
// directory only through a module call, and the calls are followed to where their links lead.
std::vector<std::string> with_link_names(const std::vector<std::string>& changed_paths,
                                         const std::vector<CloneLink>& links,
                                         const std::unordered_set<std::string_view>& units) {
    std::vector<std::string> paths(changed_paths.begin(), changed_paths.end());
    if (links.empty()) return paths;
    std::unordered_map<std::string_view, std::vector<std::string_view>> links_to;
    for (const CloneLink& link : links) {
        if (link.target.empty() || units.count(link.target) != 0) continue;
        links_to[link.target].push_back(link.path);
    }
    std::unordered_set<std::string> seen(paths.begin(), paths.end());
    std::vector<std::pair<std::size_t, int>> pending;  // index into paths, link hops so far
    for (std::size_t i = 0; i < paths.size(); ++i) pending.emplace_back(i, 0);
    while (!pending.empty()) {
        const auto [index, hops] = pending.back();
        pending.pop_back();
        if (hops >= kMaxLinkHops) continue;
        const std::string path = paths[index];
        for (std::string_view above = path;;
             above = std::string_view(path).substr(0, above.rfind('/'))) {
            if (const auto found = links_to.find(above); found != links_to.end()) {
                for (const std::string_view link : found->second) {
                    std::string alias = std::string(link) + path.substr(above.size());
                    if (!seen.insert(alias).second) continue;
                    paths.push_back(std::move(alias));
                    pending.emplace_back(paths.size() - 1, hops + 1);
                }
            }
            if (above.find('/') == std::string_view::npos) break;
        }
    }
    return paths;
}

}  // namespace

std::vector<ChangedFolder> changed_folders(const std::vector<std::string>& folder_names,
                                           const std::vector<std::string>& changed_paths,
                                           const ModuleCalls& module_calls,
                                           const std::vector<std::string>& gone,
                                           const std::vector<CloneLink>& links) {
    std::unordered_set<std::string_view> units(folder_names.begin(), folder_names.end());
    units.insert(gone.begin(), gone.end());
    // Who calls each module: the call graph reversed, walked once from the changed modules.
    std::unordered_map<std::string_view, std::vector<std::string_view>> callers;
    for (const auto& [dir, modules] : module_calls) {
        for (const auto& module : modules) {
            units.insert(module);
            callers[module].push_back(dir);
        }
    }

    // The directories whose own paths changed: the deepest unit above each path.
    std::set<std::string> touched;
    for (const std::string& path : with_link_names(changed_paths, links, units)) {
        for (std::string dir = parent_of(path);; dir = parent_of(dir)) {
            if (units.count(dir) != 0) {
                touched.insert(dir);
                break;
            }
            if (dir.empty()) break;
        }
    }

    // Every directory that calls a changed module, directly or through other modules, with
    // the changed module nearest to it: breadth first from the changed ones, each edge once.
    std::unordered_map<std::string_view, std::string_view> reaches;  // dir -> changed module
    std::deque<std::string_view> pending;
    for (const std::string& dir : touched) {
        reaches.emplace(dir, dir);
        pending.push_back(dir);
    }
    while (!pending.empty()) {
        const std::string_view module = pending.front();
        pending.pop_front();
        const auto found = callers.find(module);
        if (found == callers.end()) continue;
        const std::string_view changed = reaches.at(module);
        for (const std::string_view caller : found->second) {
            if (reaches.emplace(caller, changed).second) pending.push_back(caller);
        }
    }

    std::vector<ChangedFolder> result;
    for (std::size_t i = 0; i < folder_names.size(); ++i) {
        if (touched.count(folder_names[i]) != 0) {
            result.push_back({i, ""});
        } else if (const auto found = reaches.find(folder_names[i]); found != reaches.end()) {
            result.push_back({i, found->second.empty() ? "." : std::string(found->second)});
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
