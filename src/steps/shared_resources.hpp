#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

// The site's DNS tool: a program of unknown concurrency safety.
std::mutex& dns_tool_lock();
