#pragma once

#include <string_view>

#include "plan/hcl/item_tree.hpp"

// Terraform's JSON syntax (*.tf.json) as the item tree the native syntax gives, for the blocks
// the readers look at: terraform/backend and cloud, data "terraform_remote_state", and each
// variable's default. Which JSON object is a block depends on the block's schema, so nothing
// else is taken. A JSON string is a template in Terraform's JSON syntax: it reads as a quoted
// native string with the same ${...} sequences. Arrays and nulls are left out; nothing comes
// of a file that does not parse.
namespace hcl {

Body read_tf_json(std::string_view text);

}  // namespace hcl
