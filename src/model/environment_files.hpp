#pragma once

#include <optional>
#include <string>
#include <vector>

// The files a run hands every folder from outside it: --backend-config (BACKEND_CONFIG) for
// init and --tfvars (TFVARS) for plan, apply and destroy. One file then serves folders at any
// depth: a relative file is looked for in the folder, then in each parent up to the clone's
// root, and the nearest wins.

struct EnvironmentFiles {
    std::vector<std::string> backend_configs{};  // files or KEY=VALUE, as given, in order
    std::vector<std::string> tfvars_files{};     // as given, in order
    std::string clone_root{};                    // where the lookup stops

    bool empty() const { return backend_configs.empty() && tfvars_files.empty(); }
};

struct FoundFile {
    std::optional<std::string> path;     // absolute and normal; nothing when not found
    std::vector<std::string> looked_in;  // the folders looked in, nearest first
    // The nearest entry of that name, when it cannot be used, and why: "/c/envs/x.tfvars is
    // a FIFO", "... is a link that loops", "... leads outside the clone, to /etc/x". Only a
    // regular file is read, so nothing can hang or read a device, and a relative value stays
    // inside the clone, through `..` or a link alike; an absolute value is the operator's own.
    std::optional<std::string> refused{};
};

// `value` looked up for the folder at `folder_path`. An absolute value is only itself.
FoundFile find_environment_file(const std::string& value, const std::string& folder_path,
                                const std::string& clone_root);

// What one folder's Terraform commands receive.
struct FolderEnvironment {
    std::vector<std::string> backend_configs;  // for -backend-config=: a path or KEY=VALUE
    std::vector<std::string> var_files;        // for -var-file=: absolute paths
    // Why the folder cannot have them (a file not found, and where it was looked for); the
    // backend's stops init, the variables' stops plan.
    std::optional<std::string> backend_config_missing;
    std::optional<std::string> tfvars_missing;
};

// A value that is no file here but holds "=" is KEY=VALUE.
FolderEnvironment folder_environment(const EnvironmentFiles& files, const std::string& folder_path);

// The first file of `files` found for none of `folder_paths`, or refused for one of them, as an
// error message; nothing when each is found somewhere (or is KEY=VALUE).
std::optional<std::string> file_found_nowhere(const EnvironmentFiles& files,
                                              const std::vector<std::string>& folder_paths);
