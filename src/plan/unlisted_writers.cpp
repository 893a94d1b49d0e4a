/*
 * Finds configurations outside the given list that write one of the wanted states. Candidates come
 * from a walk of the clone and from the directories that keep local states, and both go into one
 * map keyed by resolved path, so a directory reached both ways is examined once. Each unlisted
 * candidate then has its configuration read and its state address worked out for the workspace,
 * and a match is reported with its place. A listing or walk that fails does not throw: it ends
 * there and keeps what it had found.
 */
#include "plan/unlisted_writers.hpp"

#include <filesystem>

#include "plan/configuration_files.hpp"
#include "plan/state_addresses.hpp"
#include "platform/files/file_system.hpp"

namespace {

namespace fs = std::filesystem;

// A walk this long is not a repository of configurations: the rest is not looked at.
constexpr std::size_t kMaxEntries = 200000;

constexpr std::string_view kLocalPrefix = "local|";

// Listed paths and candidates both pass through this before they are compared, so a link and its
// target give the same key. When resolving fails, the fallback only tidies the text and follows no
// link.
std::string canonical_or_normal(const fs::path& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return (error ? path.lexically_normal() : canonical).string();
}

// The names of a directory's configuration files.
std::vector<std::string> configuration_names(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(entry->path().filename().string());
    return configuration_order(std::move(names));
}

// Directories of the clone that hold configuration files, with their names.
std::map<std::string, std::vector<std::string>> configurations_in(const fs::path& clone) {
    std::map<std::string, std::vector<std::string>> found;
    std::error_code error;
    std::size_t seen = 0;
    for (fs::recursive_directory_iterator
             entry(clone, fs::directory_options::skip_permission_denied, error),
         end;
         !error && entry != end && seen < kMaxEntries; entry.increment(error), ++seen) {
        const std::string name = entry->path().filename().string();
        std::error_code type_error;
        if (entry->is_directory(type_error)) {
            // The clone's own top is never an entry of the walk, so a clone whose name starts with
            // a dot is still searched.
            if (name.starts_with(".")) entry.disable_recursion_pending();
        } else if (is_configuration_file(name)) {
            found[entry->path().parent_path().string()].push_back(name);
        }
    }
    for (auto& [directory, names] : found) names = configuration_order(std::move(names));
    return found;
}

// The state the configuration in `directory` writes, or nothing when its backend names none.
std::optional<std::string> state_written(const std::string& directory,
                                         const std::vector<std::string>& names,
                                         const std::string& workspace) {
    const Configuration configuration = read_configuration(directory, names);
    BackendState backend;
    for (const hcl::Body& file : configuration.files) {
        BackendState here =
            backend_state(file, directory, {.overrides = {}, .workspace = workspace});
        // A later file's block replaces an earlier one's, so the order of the files decides.
        if (here.has_block) backend = std::move(here);
    }
    // A block without a known address gives nothing; the default state is only for a configuration
    // with no block at all.
    if (backend.has_block) return backend.address;
    return default_state_address(directory, workspace);
}

}  // namespace

std::map<std::string, std::string> unlisted_writers(const std::string& clone_root,
                                                    const std::vector<std::string>& listed,
                                                    const std::set<std::string>& addresses,
                                                    const std::string& workspace) {
    std::map<std::string, std::string> writers;
    if (addresses.empty()) return writers;
    const fs::path clone = canonical_or_normal(clone_root);
    std::set<std::string> listed_paths;
    for (const std::string& path : listed) listed_paths.insert(canonical_or_normal(path));

    // Where each candidate lies, with its configuration's names.
    std::map<std::string, std::vector<std::string>> candidates;
    if (!clone_root.empty()) {
        for (auto& [directory, names] : configurations_in(clone))
            candidates.emplace(canonical_or_normal(directory), std::move(names));
    }
    // A local state's directory: the writer, wherever a link or a path leads.
    for (const std::string& address : addresses) {
        if (!address.starts_with(kLocalPrefix)) continue;
        fs::path directory = fs::path(address.substr(kLocalPrefix.size())).parent_path();
        // A workspace's state lies two levels down:
        // /r/app/terraform.tfstate.d/dev/terraform.tfstate has the parent
        // /r/app/terraform.tfstate.d/dev, and two steps up give /r/app.
        if (directory.parent_path().filename() == "terraform.tfstate.d")
            directory = directory.parent_path().parent_path();
        const std::string key = canonical_or_normal(directory);
        if (candidates.count(key) == 0) candidates.emplace(key, configuration_names(directory));
    }
    // The map runs in path order and emplace keeps the first entry, so of two directories writing
    // the same state the one that sorts first is reported.
    for (const auto& [directory, names] : candidates) {
        // Names are empty when a local state's directory is gone or cannot be listed.
        if (names.empty() || listed_paths.count(directory) != 0) continue;
        const std::optional<std::string> address = state_written(directory, names, workspace);
        if (!address || addresses.count(*address) == 0) continue;
        const std::optional<std::string> below =
            clone_root.empty() ? std::nullopt : platform::path_below(clone.string(), directory);
        // The clone's own top is ".".
        writers.emplace(*address, !below ? directory : below->empty() ? "." : *below);
    }
    return writers;
}
