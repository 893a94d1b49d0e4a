/*
 * Merges a .env file into the process environment, then reads the settings back from that
 * environment, so shell variables and file entries go through the same lookups. The order inside
 * load_config_from_env matters: what the shell had set is recorded first, differing file entries
 * are warned about next, and only then are the entries applied. A second entry point writes a
 * starter .env and never replaces an existing one.
 */
#include "app/config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/files/env_file.hpp"
#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/files/write_all.hpp"
#include "platform/terminal/logging.hpp"
#include "text/secret_masking.hpp"
#include "text/visible_text.hpp"
#include "workspace/workspace_defaults.hpp"

namespace {

constexpr std::string_view kSampleEnv =
    "# Terraform Repository Configuration\n"
    "REPO_URL=https://git.example.com/your-org/terraform-infrastructure.git\n"
    "BRANCH=main\n"
    "WORKING_DIR=/tmp/terraform-workspace\n";

// The settings that choose an environment: one left in the shell beats the directory's
// .env, which is easy to miss, so a different value there is said.
constexpr std::array<const char*, 3> kEnvironmentKeys = {"BACKEND_CONFIG", "TFVARS",
                                                         "TF_WORKSPACE"};

bool is_environment_key(std::string_view key) {
    return std::find(kEnvironmentKeys.begin(), kEnvironmentKeys.end(), key) !=
           kEnvironmentKeys.end();
}

// Runs before the entries are applied: with the same key twice in the file, a later run would find
// one of its values already set and report it as the environment's.
void warn_of_overridden_entries(const std::vector<platform::EnvEntry>& entries,
                                const std::string& env_file) {
    for (const platform::EnvEntry& entry : entries) {
        if (!is_environment_key(entry.key)) continue;
        const char* set = std::getenv(entry.key.c_str());
        // Unset keys and equal values are silent. An exported empty variable counts as set, since
        // getenv returns "" for it, so a non-empty entry in the file is still reported.
        if (set == nullptr || entry.value == set) continue;
        platform::log_warning(entry.key + " from the environment (" +
                              visible_text(masked_backend_config(set)) + ") wins over " + env_file +
                              "'s (" + visible_text(masked_backend_config(entry.value)) + ")");
    }
}

}  // namespace

EnvConfig load_config_from_env(const std::string& env_file) {
    std::map<std::string, std::string> origins;
    // Must come before apply_env_entries: afterwards getenv also finds the file's values, and they
    // would be labelled "the environment".
    for (const char* key : kEnvironmentKeys)
        if (std::getenv(key) != nullptr) origins[key] = "the environment";
    if (platform::entry_exists(env_file)) {
        const platform::EnvFileContent content = platform::read_env_file(env_file);
        for (int line : content.rejected_lines) {
            platform::log_warning(env_file + ":" + std::to_string(line) +
                                  ": not a KEY=VALUE assignment, line skipped");
        }
        warn_of_overridden_entries(content.entries, env_file);
        platform::apply_env_entries(content.entries);
        // emplace leaves an existing key alone, so a key the shell had set keeps "the environment"
        // as its origin even when the file names it too.
        for (const platform::EnvEntry& entry : content.entries)
            if (is_environment_key(entry.key)) origins.emplace(entry.key, env_file);
        platform::log_info("Loaded configuration from " + env_file);
    } else {
        platform::log_info("No " + env_file + " file found, using defaults");
    }

    EnvConfig config;
    const char* repo_url = std::getenv("REPO_URL");
    config.repo_url = repo_url != nullptr ? repo_url : "";
    const char* branch = std::getenv("BRANCH");
    config.branch = branch != nullptr ? branch : kDefaultBranch;
    // An unset variable leaves the optional absent, while one set to nothing gives a present,
    // empty string.
    if (const char* working_dir = std::getenv("WORKING_DIR")) config.working_dir = working_dir;
    if (const char* backend_config = std::getenv("BACKEND_CONFIG"))
        config.backend_config = backend_config;
    if (const char* tfvars = std::getenv("TFVARS")) config.tfvars = tfvars;
    if (const char* workspace = std::getenv("TF_WORKSPACE")) config.workspace = workspace;
    config.origins = std::move(origins);
    if (const char* create = std::getenv("TFRUNNER_CREATE_WORKSPACE")) {
        const std::string_view value(create);
        // Empty, "0", "false" and "no" mean off, and every other text means on. The comparison is
        // exact, case included.
        config.create_workspace =
            !value.empty() && value != "0" && value != "false" && value != "no";
    }
    return config;
}

Expected<SampleEnvFile> create_sample_env_file() {
    if (platform::entry_exists(".env")) return SampleEnvFile::kAlreadyExists;
    const auto failed = [](const char* what, std::error_code code) {
        return error(ErrorKind::kFailed, std::string(what) + ": " + code.message());
    };
    // O_EXCL: never write through an entry that appeared since the test. 0600: the file
    // is meant to hold the repository address, which may carry a token.
    platform::UniqueFd fd(open(".env", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        // The entry appeared between the test above and open; the caller gets the same answer as
        // if it had been there from the start.
        if (errno == EEXIST) return SampleEnvFile::kAlreadyExists;
        return failed("cannot create .env", {errno, std::generic_category()});
    }
    if (const auto written = platform::write_all(fd.get(), kSampleEnv); !written)
        return failed("cannot write .env", written.error());
    // Closed by hand because some file systems report a failed write only at close. release()
    // gives up ownership first, so the destructor does not close the descriptor again.
    if (close(fd.release()) != 0)
        return failed("cannot write .env", {errno, std::generic_category()});
    platform::log_info("Created sample .env file. Please update with your repository details.");
    return SampleEnvFile::kWritten;
}
