/*
 * Turns the settings files given for a run into the paths one folder's Terraform commands receive,
 * or into a message saying why a file cannot be used. find_environment_file does the search: it
 * walks up from the folder, stops at the nearest entry of that name, and accepts or refuses it.
 * folder_environment uses it for one folder and keeps the usable values apart from the first error
 * of each kind. file_found_nowhere uses it across the selected folders, so a value missing in some
 * of them but found in another passes there and shows up as missing for the single folder.
 */
#include "model/environment_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/files/file_system.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

// Normalising works on the text alone and follows no links: "/c/envs/../x" becomes "/c/x". If the
// absolute form cannot be had, the path is normalised as given.
std::filesystem::path normal_absolute(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) full = path;
    return full.lexically_normal();
}

// Whether `inner` is `outer` or lies below it (both normal and absolute).
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    return platform::path_below(outer.string(), inner.string()).has_value();
}

// Normal paths may keep a final slash, and "/c/" and "/c" would otherwise compare as different
// folders. The root "/" is left whole.
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A refusal is told first, because the entry was found and the list of places searched would
// mislead.
std::string missing_message(const char* what, const std::string& value, const FoundFile& found) {
    if (found.refused) return std::string(what) + " " + visible_text(value) + ": " + *found.refused;
    if (!value.empty() && value.front() == '/')
        return std::string(what) + " " + visible_text(value) + " not found";
    return std::string(what) + " " + visible_text(value) + " not found; looked in " +
           visible_text(join(found.looked_in, ", "));
}

// What keeps an existing entry from being read as a file of settings; nothing when it is a
// regular file (a link to one included).
std::optional<std::string> unusable(const std::string& path) {
    struct stat target {};
    // stat follows links, so the type judged below is the target's. The ENOENT wording relies on
    // the caller having already seen the entry itself with entry_present.
    if (stat(path.c_str(), &target) != 0) {
        if (errno == ELOOP) return "is a link that loops";
        if (errno == ENOENT) return "is a link to nothing";
        return std::string("cannot be examined: ") + std::strerror(errno);
    }
    if (S_ISREG(target.st_mode)) return std::nullopt;
    if (S_ISDIR(target.st_mode)) return "is a directory";
    if (S_ISFIFO(target.st_mode)) return "is a FIFO";
    if (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode)) return "is a device";
    if (S_ISSOCK(target.st_mode)) return "is a socket";
    return "is not a regular file";
}

// lstat looks at the entry itself, so a link to nothing counts as present and gets refused, where
// stat would let the search slip on to a parent. Any lstat failure counts as absent.
bool entry_present(const std::string& path) {
    struct stat entry {};
    return lstat(path.c_str(), &entry) == 0;
}

}  // namespace

FoundFile find_environment_file(const std::string& value, const std::string& folder_path,
                                const std::string& clone_root) {
    // Ends with a path, a refusal or neither, but not both; an empty value gives neither, and no
    // places looked in.
    FoundFile found;
    if (value.empty()) return found;
    const auto take = [&](const std::string& candidate, bool inside_only,
                          const std::filesystem::path& root) {
        if (auto why = unusable(candidate)) {
            found.refused = visible_text(candidate) + " " + *why;
            return;
        }
        if (inside_only) {
            // Where the root does not resolve there is nothing to hold the file to.
            const std::optional<std::string> real = platform::real_path(candidate);
            const std::optional<std::string> real_root = platform::real_path(root);
            // Both sides are resolved, so a clone that is itself reached through a link still
            // matches its own files. With root /c, a link /c/x.tfvars to /etc/x resolves to /etc/x
            // and is refused. A candidate that does not resolve is refused too.
            if (real_root && !(real && platform::path_below(*real_root, *real))) {
                found.refused = visible_text(candidate) + " leads outside the clone, to " +
                                visible_text(real.value_or("")) +
                                " (give a file outside the clone as an absolute path)";
                return;
            }
        }
        found.path = candidate;
    };
    if (value.front() == '/') {
        found.looked_in.push_back("/");
        if (entry_present(value)) take(normal_absolute(value).string(), false, {});
        return found;
    }
    const std::filesystem::path root = normal_absolute(clone_root);
    std::filesystem::path folder = normal_absolute(folder_path);
    // Without a clone root, or for a folder outside it, the folder alone is searched and no parent
    // is tried.
    const bool inside = !clone_root.empty() && lies_within(folder, root);
    for (;;) {
        const std::string place = without_trailing_slash(folder.string());
        found.looked_in.push_back(place);
        // For folder /c/envs/dev, root /c and value x.tfvars, the candidates are
        // /c/envs/dev/x.tfvars, /c/envs/x.tfvars and /c/x.tfvars. A value "../x.tfvars" tried from
        // /c gives /x.tfvars, which is why take checks against the root.
        const std::filesystem::path candidate = (folder / value).lexically_normal();
        if (entry_present(candidate.string())) {
            // The nearest entry ends the search even when refused; a usable file further up does
            // not stand in for it.
            take(candidate.string(), !clone_root.empty(), root);
            return found;
        }
        if (!inside ||
            without_trailing_slash(folder.string()) == without_trailing_slash(root.string()))
            return found;
        // Taken from the stripped form, since the parent of "/c/envs/" is "/c/envs", the same
        // folder again.
        const std::filesystem::path parent = std::filesystem::path(place).parent_path();
        // "/" is its own parent, so this keeps the loop from running forever at the top.
        if (parent == folder || parent.empty()) return found;
        folder = parent;
    }
}

FolderEnvironment folder_environment(const EnvironmentFiles& files,
                                     const std::string& folder_path) {
    FolderEnvironment environment;
    for (const std::string& value : files.backend_configs) {
        const FoundFile found = find_environment_file(value, folder_path, files.clone_root);
        // The file is tried before the KEY=VALUE reading, so an existing file with "=" in its name
        // wins, and a refused one is reported instead of being passed on as a setting.
        if (found.path) {
            environment.backend_configs.push_back(*found.path);
        } else if (!found.refused && value.find('=') != std::string::npos) {
            environment.backend_configs.push_back(value);
        } else if (!environment.backend_config_missing) {
            // The first problem is kept and later ones are dropped, though the remaining values
            // are still looked up.
            environment.backend_config_missing =
                missing_message("Backend configuration file", value, found);
        }
    }
    for (const std::string& value : files.tfvars_files) {
        const FoundFile found = find_environment_file(value, folder_path, files.clone_root);
        if (found.path) {
            environment.var_files.push_back(*found.path);
        } else if (!environment.tfvars_missing) {
            // There is no KEY=VALUE reading here: "a=b" with no such file counts as missing.
            environment.tfvars_missing = missing_message("Variables file", value, found);
        }
    }
    return environment;
}

std::optional<std::string> file_found_nowhere(const EnvironmentFiles& files,
                                              const std::vector<std::string>& folder_paths) {
    // Refused for one folder, the run stops before any Terraform starts: a FIFO would hang a
    // plan, and a file outside the clone was never reviewed with it.
    const auto problem = [&](const char* what, const std::string& value,
                             bool may_be_setting) -> std::optional<std::string> {
        bool found_somewhere = false;
        for (const std::string& folder : folder_paths) {
            const FoundFile found = find_environment_file(value, folder, files.clone_root);
            if (found.refused)
                return std::string(what) + " " + visible_text(value) + ": " + *found.refused;
            // The loop goes on after a find, because a later folder may still refuse its own
            // nearest entry.
            found_somewhere = found_somewhere || found.path.has_value();
        }
        // Only backend values may be settings, so "key=prod" passes there without a file but fails
        // as a variables file.
        if (found_somewhere || (may_be_setting && value.find('=') != std::string::npos))
            return std::nullopt;
        if (!value.empty() && value.front() == '/')
            return std::string(what) + " " + visible_text(value) + " not found";
        return std::string(what) + " " + visible_text(value) +
               " not found for any selected folder (looked in each folder and its parents up "
               "to the clone's root)";
    };
    for (const std::string& value : files.backend_configs)
        if (auto found = problem("Backend configuration file", value, true)) return found;
    for (const std::string& value : files.tfvars_files)
        if (auto found = problem("Variables file", value, false)) return found;
    return std::nullopt;
}
