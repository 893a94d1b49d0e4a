#pragma once

#include <string>
#include <string_view>

// Terraform's JSON syntax (*.tf.json) read by the same readers as the native syntax: the
// blocks they look at (terraform/backend and cloud, data "terraform_remote_state", variable)
// written out as native text. A JSON string is a template in Terraform's JSON syntax, so it
// becomes a quoted native string with the same ${...} sequences. Empty for a file that does
// not parse.
std::string native_text_of_tf_json(std::string_view text);
