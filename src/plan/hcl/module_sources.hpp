#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Local module calls in Terraform text, read from its item tree: the literal `source` attribute
// of each top-level `module "NAME" { ... }` block. Sources that start with "./" or "../" are
// returned, in the order they appear. Comments, strings, templates and heredocs never hide
// or fake a call; a source built from an expression is no call this can see.
std::vector<std::string> local_module_sources(std::string_view terraform_text);

// Whether a module source is a local path ("./" or "../"), as Terraform tells a local module
// from one it fetches: the one test every reader of module calls makes.
bool is_local_source(std::string_view source);

// The module directory that `source` names from the folder `folder` (both relative to the
// clone, "" for the clone itself), with "." and ".." folded away; nothing when it leaves
// the clone.
std::optional<std::string> resolve_module_dir(const std::string& folder, const std::string& source);
