#include "app/config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/files/env_file.hpp"
#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/files/write_all.hpp"
#include "platform/terminal/logging.hpp"
#include "workspace/workspace_defaults.hpp"

namespace {

constexpr std::string_view kSampleEnv =
    "# Terraform Repository Configuration\n"
    "REPO_URL=https://git.example.com/your-org/terraform-infrastructure.git\n"
    "BRANCH=main\n"
    "WORKING_DIR=/tmp/terraform-workspace\n";

}  // namespace

EnvConfig load_config_from_env(const std::string& env_file) {
    if (platform::entry_exists(env_file)) {
        const platform::EnvFileContent content = platform::read_env_file(env_file);
        for (int line : content.rejected_lines) {
            platform::log_warning(env_file + ":" + std::to_string(line) +
                                  ": not a KEY=VALUE assignment, line skipped");
        }
        platform::apply_env_entries(content.entries);
        platform::log_info("Loaded configuration from " + env_file);
    } else {
        platform::log_info("No " + env_file + " file found, using defaults");
    }

    EnvConfig config;
    const char* repo_url = std::getenv("REPO_URL");
    config.repo_url = repo_url != nullptr ? repo_url : "";
    const char* branch = std::getenv("BRANCH");
    config.branch = branch != nullptr ? branch : kDefaultBranch;
    if (const char* working_dir = std::getenv("WORKING_DIR")) config.working_dir = working_dir;
    if (const char* backend_config = std::getenv("BACKEND_CONFIG"))
        config.backend_config = backend_config;
    if (const char* tfvars = std::getenv("TFVARS")) config.tfvars = tfvars;
    if (const char* workspace = std::getenv("TF_WORKSPACE")) config.workspace = workspace;
    if (const char* create = std::getenv("TFRUNNER_CREATE_WORKSPACE")) {
        const std::string_view value(create);
        config.create_workspace =
            !value.empty() && value != "0" && value != "false" && value != "no";
    }
    return config;
}

bool create_sample_env_file() {
    if (platform::entry_exists(".env")) return false;
    // O_EXCL: never write through an entry that appeared since the test. 0600: the file
    // is meant to hold the repository address, which may carry a token.
    platform::UniqueFd fd(open(".env", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        if (errno == EEXIST) return false;
        throw std::system_error(errno, std::generic_category(), "cannot create .env");
    }
    if (const int error = platform::write_all(fd.get(), kSampleEnv); error != 0)
        throw std::system_error(error, std::generic_category(), "cannot write .env");
    if (close(fd.release()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot write .env");
    platform::log_info("Created sample .env file. Please update with your repository details.");
    return true;
}
