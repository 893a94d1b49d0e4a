#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Local module calls, read from Terraform text by a plain textual scan: a line that opens a
// `module "NAME" {` block, then a `source = "..."` line at that block's own level. Sources
// that start with "./" or "../" are returned, in the order they appear. Comments, heredocs
// and generated text are not understood.
std::vector<std::string> local_module_sources(std::string_view terraform_text);

// The module directory that `source` names from the folder `folder` (both relative to the
// clone, "" for the clone itself), with "." and ".." folded away; nothing when it leaves
// the clone.
std::optional<std::string> resolve_module_dir(const std::string& folder, const std::string& source);
