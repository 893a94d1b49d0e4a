#pragma once

#include <optional>
#include <string>
#include <vector>

#include "saved_plan.hpp"

// The plan of a reviewed run (terraform plan -detailed-exitcode).
struct ReviewedPlan {
    enum class Verdict { kFailed, kNoChanges, kChanges };
    Verdict verdict = Verdict::kFailed;
    // The plan that was shown, to be applied exactly; absent for a plan-only run.
    std::optional<SavedPlanFile> file;
};

// Ends a reviewed plan-only run: one line naming the folders whose plan has changes.
void report_planned_changes(const std::vector<std::string>& changed_folders);
