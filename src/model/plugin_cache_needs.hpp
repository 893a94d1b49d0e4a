#pragma once

#include <functional>
#include <string>
#include <vector>

// What one `terraform init` may take from Terraform's shared plugin cache, read from the
// folder before the init starts.

struct ProviderNeed {
    std::string address;                // "registry.terraform.io/hashicorp/null", lower case
    std::string version{};              // the version the lock file holds; empty when none
    std::vector<std::string> hashes{};  // the lock file's hashes for it ("h1:...", "zh:...")
};

struct PluginCacheNeeds {
    // False when what the init may install cannot be told (module calls and no lock file,
    // say): it then has the whole cache to itself.
    bool known = false;
    std::vector<ProviderNeed> providers{};  // built-in providers left out
};

using PluginCacheNeedsReader = std::function<PluginCacheNeeds()>;
