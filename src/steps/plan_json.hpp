#pragma once

#include <string>
#include <tl/expected.hpp>

#include "changes/change_set.hpp"
#include "changes/digest_key.hpp"
#include "model/terraform_settings.hpp"
#include "steps/saved_plan.hpp"

// A saved plan read as Terraform gives it to machines: `terraform show -json PLANFILE` in
// the folder (which has the providers' schemas), its standard output written into an unlinked
// 0600 file in the plan's private directory (the JSON holds the plan's values, secrets
// included), whole whatever its size, then read as a stream into a change set.
// Logs nothing. A failure is the text for "plan of NAME could not be read: TEXT": Terraform's
// own failure, or what is wrong with its JSON. Ctrl-C (Interrupted) passes through.
tl::expected<changes::ChangeSet, std::string> read_saved_plan(const TerraformSettings& terraform,
                                                              const std::string& folder_path,
                                                              const SavedPlanFile& plan,
                                                              const changes::DigestKey& key);
