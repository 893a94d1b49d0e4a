#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "changes/change_set.hpp"
#include "model/change_counts.hpp"

// What a run did, folder by folder: filled by the run flow, shown as the run summary and
// written as the JSON report.

// kKilled: interrupted, and Terraform ended by force (the third interrupt): its state may be
// partly written and its lock held.
enum class FolderResult { kNotRun, kSucceeded, kFailed, kSkipped, kCancelled, kKilled };

// What became of a folder's plan in a reviewed run (--review with apply or destroy).
enum class ReviewEnd { kPlanned, kNoChanges, kApplied, kDeclined, kWaiting, kNotApplied };

// "planned", "no_changes", "applied", "declined", "waiting", "not_applied": the JSON words.
std::string_view review_word(ReviewEnd end);

struct FolderRecord {
    int index = 0;       // into the folder list the flow ran against
    std::string name{};  // empty for an index outside that list
    std::string path{};
    FolderResult result = FolderResult::kNotRun;
    std::optional<std::string> failed_step{};  // version, validate, init, plan, apply, destroy, dns
    double duration_seconds = 0;
    std::optional<ChangeCounts> changes{};  // absent until a plan, apply or destroy showed them
    std::optional<int> dns_exit_status{};   // absent when the DNS tool did not run to its end
    bool reviewed_changes = false;          // a reviewed plan (--confirm) showed changes
    bool drifted = false;                   // its plan found changes (-detailed-exitcode)
    // What stopped it: the failed command's standard error (bounded_error_text) or the
    // guard's description; absent when it did not fail.
    std::optional<std::string> error{};
    // When its steps began and ended; absent when it did not run.
    std::optional<std::chrono::system_clock::time_point> started{};
    std::optional<std::chrono::system_clock::time_point> ended{};
    std::vector<std::string> after{};  // the folder's prerequisites, by name
    // The prerequisite whose end kept this folder from running, and how it ended.
    std::optional<std::string> blocked_by{};
    FolderResult blocked_by_result = FolderResult::kNotRun;
    // The step at which that prerequisite ended (plan, apply, ...), when it got that far.
    std::optional<std::string> blocked_by_step{};
    // Destroy: `blocked_by` is a folder that needs this one, not one this one needs.
    bool blocked_by_dependant = false;
    // Why the run kept this folder from running before it began ("writes the same state as
    // network-eu"); set before the run starts.
    std::optional<std::string> not_run_reason{};
    // A reviewed run: what became of its plan; the prerequisite whose apply made it plan
    // again, and what the second look decided ("same": applied as reviewed, without asking;
    // "yes", "no"; "refused": nobody to ask).
    std::optional<ReviewEnd> review{};
    std::optional<std::string> replanned_because{};
    std::optional<std::string> replan_answer{};
    // The prerequisite created in this run that its first plan waited for.
    std::optional<std::string> waited_for{};
    // What its init and plan were given, secrets masked; absent until it reached init.
    struct Environment {
        std::vector<std::string> backend_config{};  // each file found, or KEY=VALUE
        std::string backend_config_from{};      // "--backend-config", "BACKEND_CONFIG from .env"
        std::vector<std::string> vars_files{};  // each --tfvars file found
        std::string vars_files_from{};
        std::string workspace{};
        std::string workspace_from{};  // "TF_WORKSPACE from the environment"; empty: the default
    };
    std::optional<Environment> environment{};
    // Its place in the run's dependency order, from 1 (0: not ordered).
    int wave = 0;
    // A reviewed run (--review): its saved plan as terraform show -json gave it.
    std::optional<changes::ChangeSet> plan{};
    // What its apply or destroy reported done ("Apply complete! ..."); absent when none ended
    // well. `changes` keeps the plan's counts until then, as it always did.
    std::optional<ChangeCounts> applied_changes{};
};

struct RunReport {
    std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    std::chrono::system_clock::time_point ended;
    std::string action = "none";  // apply, destroy, plan_only or none
    std::string result;           // succeeded, failed or cancelled
    std::string tfrunner_version;
    std::optional<std::string> commit{};        // the clone's commit the run ran against
    std::string workspace = "default";          // Terraform's workspace (TF_WORKSPACE)
    std::vector<std::string> backend_config{};  // backend configuration files in use
    std::vector<std::string> vars_files{};      // variables files in use
    std::vector<FolderRecord> folders{};
    // --cleanup kept the working directory for these untracked local states (relative to it);
    // absent when it did not keep it for them.
    std::optional<std::vector<std::string>> cleanup_kept_states{};
    // Standard output could not be written (a full disk, /dev/full): what Terraform wrote
    // there was lost.
    bool stdout_lost = false;
    // A reviewed run's digest ("sha256:..."), which --approve-digest compares.
    std::optional<std::string> review_digest{};
    // A reviewed run: what its fingerprints are keyed with ("TFRUNNER_DIGEST_KEY" or "run").
    std::optional<std::string> fingerprint_key{};
};

// Whether a folder's end leaves the run successful: succeeded, or skipped by the operator.
inline bool ended_well(FolderResult result) {
    return result == FolderResult::kSucceeded || result == FolderResult::kSkipped;
}

// "succeeded", "failed", "not_run", "skipped", "cancelled", "killed": the JSON words.
std::string_view result_word(FolderResult result);

// How a prerequisite's end is told to its dependants: "failed", "was declined", ...
std::string_view blocking_end_text(FolderResult result);

// Why a folder was kept back: "needs network, which failed"; empty when nothing kept it back.
std::string blocked_reason(const FolderRecord& folder);

// The summary's words: "failed at plan", "not run", "not run: needs network, which failed"...
std::string result_text(const FolderRecord& folder);
// The same without what a reviewed run adds.
std::string result_text_of_run(const FolderRecord& folder);

// "+2 ~1 -0", "no changes", or "-" when no counts are known.
std::string change_counts_text(const std::optional<ChangeCounts>& changes);
