#pragma once

#include <map>
#include <optional>
#include <string>

#include "model/error.hpp"

// The settings read from the process environment after the .env file was loaded into it.
struct EnvConfig {
    std::string repo_url;                    // REPO_URL, empty when unset
    std::string branch;                      // BRANCH, kDefaultBranch when unset
    std::optional<std::string> working_dir;  // WORKING_DIR, absent when unset
    // One value each; the options, which repeat, replace them.
    std::optional<std::string> backend_config{};  // BACKEND_CONFIG
    std::optional<std::string> tfvars{};          // TFVARS
    // TF_WORKSPACE, which Terraform reads itself; absent or empty: the default workspace.
    std::optional<std::string> workspace{};
    // TFRUNNER_CREATE_WORKSPACE, as --create-workspace: for a CI matrix that says it once.
    bool create_workspace = false;
    // Where each of BACKEND_CONFIG, TFVARS and TF_WORKSPACE came from, when set: ".env" or
    // "the environment".
    std::map<std::string, std::string> origins{};
};

// Loads env_file into the process environment when an entry exists there (a variable that
// is already set keeps its value), logs where the settings came from and returns them.
// Throws std::system_error when the file exists but cannot be read.
EnvConfig load_config_from_env(const std::string& env_file = ".env");

// Writes the sample .env in the current directory; nothing is written when an entry named .env
// already exists. An Error says why the file cannot be created or written.
enum class SampleEnvFile { kWritten, kAlreadyExists };
Expected<SampleEnvFile> create_sample_env_file();
