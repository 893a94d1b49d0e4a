#pragma once

#include <string>

#include "command/step_runner.hpp"
#include "model/terraform_settings.hpp"
#include "steps/step_seams.hpp"

// The workspace a run names must exist before anything reads or writes its state: a plain
// plan or apply in a workspace nobody created would start a second, empty copy of the stack.

// `terraform workspace list` in an initialised folder: succeeds when `workspace` is among the
// backend's workspaces. A missing one is refused in Terraform's own words, with how to ask
// for it; with `create` it is made (`terraform workspace new`) and said.
StepOutcome run_workspace_check(const TerraformSettings& terraform, const std::string& folder_path,
                                const std::string& workspace, bool create,
                                const StepSeams& seams = {});
