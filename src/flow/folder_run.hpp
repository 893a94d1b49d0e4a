#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "changes/digest_key.hpp"
#include "flow/folder_context.hpp"
#include "flow/run_request.hpp"
#include "model/step_outcome.hpp"
#include "model/terraform_folder.hpp"
#include "steps/saved_plan.hpp"

// Whether the run goes on after a folder: a failed preparation step stops it.
enum class FolderEnd { kContinue, kStopRun };

// What a folder's run does after its preparation, from the settings alone.
struct FolderCourse {
    enum class Plan {
        kShown,            // terraform plan, shown
        kSavedForDigest,   // saved and read into the record for the run's digest (--review)
        kSavedForQuestion  // shown, and asked about before it is applied exactly (--confirm)
    };
    Plan plan = Plan::kShown;
    bool destroy = false;    // a destroy: its plan (when saved) and its change
    bool changes = false;    // an apply or a destroy follows the plan
    bool plan_only = false;  // "Plan completed successfully (no apply)" after the plan
};
FolderCourse folder_course(const RunSettings& settings);

// One folder's steps under the per-folder guard: version check, validation, init, plan, then
// what the settings ask for (its folder_course). The folder's record is filled from the steps'
// outcomes. Every failure is caught and logged here; only Interrupted passes, the record noted
// cancelled.
FolderEnd run_folder(const TerraformFolder& folder, FolderContext& context,
                     const RunSettings& settings);

// What a folder's steps under the guard came to.
struct FolderOutcome {
    FolderResult result = FolderResult::kSucceeded;
    FolderEnd end = FolderEnd::kContinue;
};

// Runs `steps` under the per-folder guard: the folder named first when `announce`, its record
// timed (a second call adds to the duration: a reviewed folder is planned, then applied), a
// failure a step leaves to the guard caught and logged ("Error in Terraform flow for folder
// ..."), Interrupted noted as cancelled and passed on.
FolderEnd guarded_folder(const TerraformFolder& folder, FolderContext& context, bool announce,
                         const std::function<FolderOutcome()>& steps);

// What a folder's plan, apply and destroy take once it is prepared: the -var-file= files,
// and the environment entries every later Terraform command of the folder runs with (a
// TerraformEnvironmentScope of them around those commands: the run's workspace).
struct PreparedFolder {
    std::vector<std::string> var_files;
    std::vector<std::string> environment;
};

// The version check, validation, init (with the run's backend and workspace settled), each
// logged. Nothing after a failed step, whose name the record keeps: the run stops.
std::optional<PreparedFolder> prepare_folder(const TerraformFolder& folder, FolderContext& context,
                                             const RunSettings& settings);

// A reviewed run: the saved plan read through terraform show -json into the record's `plan`
// (and `reviewed_changes`, and `drifted` under -detailed-exitcode, from its `applyable`).
// False, with "plan of NAME could not be read: ..." logged and kept as the folder's error,
// when Terraform cannot show it or its JSON cannot be read: the folder's plan failed.
bool read_reviewed_plan(const TerraformFolder& folder, FolderContext& context,
                        const SavedPlanFile& plan, const RunSettings& settings);

// What a step's outcome means for its folder: it passed, it failed (and said so itself), or
// it left its failure to the folder's guard, which reports it once the steps return; the
// steps then stop at once, with nothing of a failure's own handling.
enum class StepResult { kPassed, kFailed, kLeftToGuard };

// What the steps return when a step left its failure to the guard.
inline constexpr FolderOutcome kFailureLeftToGuard{FolderResult::kFailed, FolderEnd::kContinue};

// What a step learned goes into the folder's record, and what it came to. A failure the
// step left to the guard is kept in `context` for the guard.
StepResult passed(FolderContext& context, const StepOutcome& outcome);

// `change` (an apply or a destroy), then after an apply the DNS registration, which follows
// every apply, also a failed one. Failed, with `context.left_to_guard()`, when either left its
// failure to the guard: nothing runs after that.
FolderResult change_then_register(FolderContext& context, bool destroy,
                                  const std::function<StepOutcome()>& change);
