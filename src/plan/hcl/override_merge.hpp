#pragma once

#include <vector>

#include "plan/hcl/item_tree.hpp"

// An override file merged into the files read before it, as Terraform merges one, for the
// blocks the readers use. Never a second block:
// - a `terraform` block's `backend` or `cloud` replaces the backend and cloud blocks before it,
//   whole;
// - a `variable`, `module` or `data` block merges into the block with the same header
//   (a `data` block inside a `check` block included): each attribute replaces the original's
//   attribute of that name, and the nested blocks of a type replace all the original's nested
//   blocks of that type, their contents never merged;
// - a block with no original, and every other block, changes nothing here.
// The override's blocks are taken in order of position.
namespace hcl {

void merge_override(std::vector<Body>& files, const Body& override_file);

}  // namespace hcl
