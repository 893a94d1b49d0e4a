#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/file_lock.hpp"

// What concurrent folders must take turns at. Uncontended in a sequential run.

// The directory of Terraform's shared plugin cache, found as Terraform finds it: the last
// plugin_cache_dir set in the CLI configuration file (TF_CLI_CONFIG_FILE, else
// TERRAFORM_CONFIG, else ~/.terraformrc), then in ~/.terraform.d/*.tfrc in name order, then
// TF_PLUGIN_CACHE_DIR; environment variables in it expanded ($NAME, ${NAME}). Nothing when
// none is set. Whether the directory exists is not looked at here.
std::optional<std::string> plugin_cache_dir();

// $NAME and ${NAME} replaced by the variable's value (empty when unset), as Terraform
// expands its CLI configuration's paths.
std::string expand_environment(std::string_view text);

// The turn of one `terraform init` (validation and init) at the shared plugin cache, held for
// its lifetime. Terraform's cache is not safe for concurrent inits: with one in use, inits
// take turns through a lock file in the cache directory, so two runs that share the cache
// take turns too. Without one, inits run side by side and this holds nothing. A cache
// directory that does not exist is never made (Terraform refuses it and works without).
class PluginCacheTurn {
  public:
    // Waits for the turn, letting interrupts in: throws Interrupted.
    PluginCacheTurn();
    // The lock's descriptor, for init to hold with us; -1 when there is none.
    int lock_fd() const { return lock_ ? lock_->fd() : -1; }

  private:
    std::optional<platform::FileLock> lock_;
    std::unique_lock<std::mutex> in_process_;  // where the cache directory takes no lock file
};

// The site's DNS tool: a program of unknown concurrency safety.
std::mutex& dns_tool_lock();
