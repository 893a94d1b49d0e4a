#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command/step_runner.hpp"
#include "model/terraform_settings.hpp"
#include "steps/saved_plan.hpp"
#include "steps/step_seams.hpp"

// Reviewed runs (--confirm): the plan is saved to a file and shown, the operator is asked at
// the terminal (ui/confirm_prompt), and exactly the plan that was shown is applied, or nothing.

// The plan of a reviewed run (terraform plan -detailed-exitcode).
struct ReviewedPlan {
    enum class Verdict { kFailed, kNoChanges, kChanges };
    Verdict verdict = Verdict::kFailed;
    // The plan that was shown, to be applied exactly; absent for a plan-only run.
    std::optional<SavedPlanFile> file;
    StepOutcome outcome;
};

// terraform plan -detailed-exitcode (with -destroy for a destroy), saved to a file when
// `save` (in the run directory of `terraform`); the plan is shown. Logs as the plan step does.
// `var_files` follow the variables file as -var-file= each.
ReviewedPlan run_saved_plan(const TerraformSettings& terraform, const std::string& folder_path,
                            const std::optional<std::string>& vars_file, bool destroy, bool save,
                            const std::vector<std::string>& var_files = {},
                            const StepSeams& seams = {});

// Exactly the saved plan applied, as apply (with its progress line) or destroy.
StepOutcome apply_saved_plan(const TerraformSettings& terraform, const std::string& folder_path,
                             const SavedPlanFile& plan, const std::string& parallelism,
                             const StepSeams& seams = {});
StepOutcome destroy_saved_plan(const TerraformSettings& terraform, const std::string& folder_path,
                               const SavedPlanFile& plan, const StepSeams& seams = {});
