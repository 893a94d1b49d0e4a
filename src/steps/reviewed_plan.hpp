#pragma once

#include <optional>
#include <string>
#include <vector>

#include "steps/saved_plan.hpp"
#include "steps/step_runner.hpp"

// Reviewed runs (--confirm): the plan is saved to a file and shown, the operator is asked at
// the terminal, and exactly the plan that was shown is applied, or nothing.

// The plan of a reviewed run (terraform plan -detailed-exitcode).
struct ReviewedPlan {
    enum class Verdict { kFailed, kNoChanges, kChanges };
    Verdict verdict = Verdict::kFailed;
    // The plan that was shown, to be applied exactly; absent for a plan-only run.
    std::optional<SavedPlanFile> file;
    StepOutcome outcome;
};

// terraform plan -detailed-exitcode (with -destroy for a destroy), saved to a file when
// `save`; the plan is shown. Logs as the plan step does.
// `var_files` follow the variables file as -var-file= each.
ReviewedPlan run_saved_plan(const std::string& folder_path,
                            const std::optional<std::string>& vars_file, bool destroy, bool save,
                            const std::vector<std::string>& var_files = {});

// Asks at the terminal whether to apply (or destroy) what the shown plan holds; only a typed
// "yes" agrees. Keys typed before the question are discarded.
bool confirm_changes(const std::string& folder_name, bool destroy);

// Exactly the saved plan applied, as apply (with its progress line) or destroy.
StepOutcome apply_saved_plan(const std::string& folder_path, const SavedPlanFile& plan,
                             const std::string& parallelism);
StepOutcome destroy_saved_plan(const std::string& folder_path, const SavedPlanFile& plan);
