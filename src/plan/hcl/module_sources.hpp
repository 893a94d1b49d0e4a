#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/hcl/item_tree.hpp"

// The module calls of a file's item tree: each top-level `module "NAME" { ... }` block, in the
// order they appear. The one reading of module calls: the changed-folder scan takes its
// literal local sources (below), the state reads resolve every argument (module_calls), and
// the plugin cache's provider needs follow each literal source (provider_needs).
std::vector<const hcl::Item*> module_blocks(const hcl::Body& file);

// Local module calls in Terraform text, read from its item tree: the literal `source` attribute
// of each module block. Sources that start with "./" or "../" are returned, in the order they
// appear. Comments, strings, templates and heredocs never hide or fake a call; a source built
// from an expression is no call this can see.
std::vector<std::string> local_module_sources(std::string_view terraform_text);

// Whether a module source is a local path ("./" or "../"), as Terraform tells a local module
// from one it fetches: the one test every reader of module calls makes.
bool is_local_source(std::string_view source);

// The module directory that `source` names from the folder `folder` (both relative to the
// clone, "" for the clone itself), with "." and ".." folded away; nothing when it leaves
// the clone.
std::optional<std::string> resolve_module_dir(const std::string& folder, const std::string& source);
