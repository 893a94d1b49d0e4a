#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/config.hpp"
#include "workspace/workspace_defaults.hpp"

struct ResolvedSettings {
    std::string repo_url;  // empty: none configured
    std::string branch;
    std::string working_dir;
    // -backend-config values for each init and -var-file files for plan, apply and destroy,
    // as given (looked up for each folder later).
    std::vector<std::string> backend_configs;
    std::vector<std::string> tfvars_files;
    std::string workspace;  // Terraform's workspace: TF_WORKSPACE, else "default"
    // --create-workspace, or TFRUNNER_CREATE_WORKSPACE set (not empty, "0", "false" or "no")
    bool create_workspace = false;
    // Where backend_configs, tfvars_files and workspace came from ("--tfvars",
    // "TFVARS from .env"); empty when nothing gave them.
    std::string backend_configs_from;
    std::string tfvars_files_from;
    std::string workspace_from;
};

// The built-in defaults, used when neither the command line nor the environment gives a value.
std::string default_repo_url();

// Each setting: the option, else the environment (after .env), else the built-in default.
// An empty value from any source counts as not given.
ResolvedSettings resolve_settings(const ParsedOptions& options, const EnvConfig& config);
