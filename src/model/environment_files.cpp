#include "model/environment_files.hpp"

#include <filesystem>

#include "platform/files/file_system.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

std::filesystem::path normal_absolute(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) full = path;
    return full.lexically_normal();
}

// Whether `inner` is `outer` or lies below it (both normal and absolute).
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    const std::filesystem::path relative = inner.lexically_relative(outer);
    return !relative.empty() && *relative.begin() != "..";
}

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string missing_message(const char* what, const std::string& value, const FoundFile& found) {
    return std::string(what) + " " + visible_text(value) + " not found; looked in " +
           visible_text(join(found.looked_in, ", "));
}

}  // namespace

FoundFile find_environment_file(const std::string& value, const std::string& folder_path,
                                const std::string& clone_root) {
    FoundFile found;
    if (value.empty()) return found;
    if (value.front() == '/') {
        found.looked_in.push_back("/");
        if (platform::path_exists(value)) found.path = normal_absolute(value).string();
        return found;
    }
    const std::filesystem::path root = normal_absolute(clone_root);
    std::filesystem::path folder = normal_absolute(folder_path);
    const bool inside = !clone_root.empty() && lies_within(folder, root);
    for (;;) {
        const std::string place = without_trailing_slash(folder.string());
        found.looked_in.push_back(place);
        const std::filesystem::path candidate = (folder / value).lexically_normal();
        if (platform::path_exists(candidate.string())) {
            found.path = candidate.string();
            return found;
        }
        if (!inside ||
            without_trailing_slash(folder.string()) == without_trailing_slash(root.string()))
            return found;
        const std::filesystem::path parent = std::filesystem::path(place).parent_path();
        if (parent == folder || parent.empty()) return found;
        folder = parent;
    }
}

FolderEnvironment folder_environment(const EnvironmentFiles& files,
                                     const std::string& folder_path) {
    FolderEnvironment environment;
    for (const std::string& value : files.backend_configs) {
        const FoundFile found = find_environment_file(value, folder_path, files.clone_root);
        if (found.path) {
            environment.backend_configs.push_back(*found.path);
        } else if (value.find('=') != std::string::npos) {
            environment.backend_configs.push_back(value);
        } else if (!environment.backend_config_missing) {
            environment.backend_config_missing =
                missing_message("Backend configuration file", value, found);
        }
    }
    for (const std::string& value : files.tfvars_files) {
        const FoundFile found = find_environment_file(value, folder_path, files.clone_root);
        if (found.path) {
            environment.var_files.push_back(*found.path);
        } else if (!environment.tfvars_missing) {
            environment.tfvars_missing = missing_message("Variables file", value, found);
        }
    }
    return environment;
}

std::optional<std::string> file_found_nowhere(const EnvironmentFiles& files,
                                              const std::vector<std::string>& folder_paths) {
    const auto found_somewhere = [&](const std::string& value) {
        for (const std::string& folder : folder_paths)
            if (find_environment_file(value, folder, files.clone_root).path) return true;
        return false;
    };
    for (const std::string& value : files.backend_configs) {
        if (value.find('=') == std::string::npos && !found_somewhere(value))
            return "Backend configuration file " + visible_text(value) +
                   " not found for any selected folder (looked in each folder and its parents "
                   "up to the clone's root)";
    }
    for (const std::string& value : files.tfvars_files) {
        if (!found_somewhere(value))
            return "Variables file " + visible_text(value) +
                   " not found for any selected folder (looked in each folder and its parents "
                   "up to the clone's root)";
    }
    return std::nullopt;
}
