#pragma once

#include <string>

#include "model/plugin_cache_needs.hpp"

// The providers `terraform init` in `folder` may take from the plugin cache: each one the
// dependency lock file (.terraform.lock.hcl) locks, with its version and hashes, and each
// one the folder's own files and the local modules it calls name (required_providers,
// provider blocks, the types of resources and data sources) that the lock file does not.
// Built-in providers are left out. Unknown when there is no lock file and a module comes from
// elsewhere (a registry, Git) or a *.tf.json file is in the way, whose providers are not read
// here.
PluginCacheNeeds read_provider_needs(const std::string& folder);

// A provider's source address as Terraform completes it ("null", "hashicorp/null" and
// "registry.terraform.io/hashicorp/null" name one provider), lower case.
std::string provider_source_address(const std::string& source);
