#pragma once

#include <optional>
#include <string>
#include <vector>

#include "changes/change_set.hpp"
#include "steps/saved_plan.hpp"

// What a reviewed run knows of one saved plan.
struct ReviewedChanges {
    bool has_changes = false;
    int deletions = 0;          // resources deleted, replaced ones included
    bool only_creates = false;  // its state holds nothing yet: this run creates it
    // The change set as read from the saved plan; absent when the plan was not read.
    std::optional<changes::ChangeSet> set{};
};

// What a reviewed run compares of a saved plan's change set.
ReviewedChanges reviewed_changes(const changes::ChangeSet& set);

// Equal change sets: both read, and their keyed fingerprints the same.
inline bool same_changes(const ReviewedChanges& a, const ReviewedChanges& b) {
    return a.set && b.set && a.set->fingerprint == b.set->fingerprint;
}

// One entry of a reviewed run, from its first plan to its apply.
struct ReviewEntry {
    enum class Stage {
        kPlanned,   // its plan is approved (or to be approved by the run's question)
        kWaiting,   // its first plan needs a prerequisite made in this run: planned after it
        kHeld,      // planned again, and its changes moved: asked again, while what needs it waits
        kApproved,  // held, then approved: its new plan is applied
        kDone,
    };
    Stage stage = Stage::kPlanned;
    std::optional<SavedPlanFile> plan{};     // what is applied
    ReviewedChanges approved{};              // what the operator saw and agreed to
    ReviewedChanges current{};               // the plan in `plan`
    std::vector<std::string> var_files{};    // the -var-file= files its plans take
    std::vector<std::string> environment{};  // what its Terraform commands run with
    std::optional<std::string> waits_for{};  // the prerequisite made in this run
    // Its first plan failed while it needs another folder of the run: see settle_waiting.
    bool plan_failed = false;
    // Its apply changed something, so the plans of what needs it are made again.
    bool applied_changes = false;
};
