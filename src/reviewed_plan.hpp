#pragma once

#include <optional>
#include <string>
#include <vector>

#include "saved_plan.hpp"

// How one folder's steps ended. A folder whose reviewed changes the operator declined is
// skipped: neither a success of its apply nor a failure of the run.
enum class StepOutcome { kSucceeded, kSkipped, kFailed };

// The plan of a reviewed run (terraform plan -detailed-exitcode).
struct ReviewedPlan {
    enum class Verdict { kFailed, kNoChanges, kChanges };
    Verdict verdict = Verdict::kFailed;
    // The plan that was shown, to be applied exactly; absent for a plan-only run.
    std::optional<SavedPlanFile> file;
};

// Ends a reviewed plan-only run: one line naming the folders whose plan has changes.
void report_planned_changes(const std::vector<std::string>& changed_folders);
