#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/files/file_lock.hpp"

// What concurrent folders must take turns at. Uncontended in a sequential run.

// The directory of Terraform's shared plugin cache, when one is in use: TF_PLUGIN_CACHE_DIR,
// else plugin_cache_dir in the CLI configuration (TF_CLI_CONFIG_FILE, else ~/.terraformrc).
std::optional<std::string> plugin_cache_dir();

// The turn of one `terraform init` (validation and init) at the shared plugin cache, held for
// its lifetime. Terraform's cache is not safe for concurrent inits: with one in use, inits
// take turns through a lock file in the cache directory, so two runs that share the cache
// take turns too. Without one, inits run side by side and this holds nothing.
class PluginCacheTurn {
  public:
    // Waits for the turn, letting interrupts in: throws Interrupted.
    PluginCacheTurn();

  private:
    std::optional<platform::FileLock> lock_;
    std::unique_lock<std::mutex> in_process_;  // where the cache directory takes no lock file
};

// The site's DNS tool: a program of unknown concurrency safety.
std::mutex& dns_tool_lock();
