/*
 * Does one folder's work in each round of a reviewed run. plan() saves a plan and reads its
 * changes; settle_waiting() then turns failures explained by a prerequisite yet to be created into
 * folders that wait; apply() applies the saved plan, planning again first when a prerequisite's
 * apply may have made it stale. The three hand on their state through the shared ReviewEntry
 * vector: the stage, the saved plan, and the changes approved and current. An entry that apply()
 * leaves held needs another call once its question is answered.
 */
#include "flow/review_work.hpp"

#include "platform/terminal/logging.hpp"
#include "steps/plan_json.hpp"
#include "steps/reviewed_plan.hpp"
#include "steps/terraform_environment.hpp"
#include "text/visible_text.hpp"

namespace {

// A failure that also stops the run, unlike a plain kFailed, after which other folders go on.
constexpr FolderOutcome kStopped{FolderResult::kFailed, FolderEnd::kStopRun};

// The saved plan's change set, read with `terraform show -json`; nothing, with the folder's
// line logged, when it cannot be read (the plan then counts as failed).
std::optional<ReviewedChanges> read_changes(const TerraformFolder& folder, FolderContext& context,
                                            const ReviewedPlan& plan, const RunSettings& settings) {
    if (!plan.file) return ReviewedChanges{};  // nothing saved: no changes
    // The key must be set before a plan is read, and must stay the same through the run:
    // fingerprints made with different keys would make equal changes look different.
    const tl::expected<changes::ChangeSet, std::string> set =
        read_saved_plan(settings.terraform, folder.path, *plan.file, *settings.digest_key);
    if (!set) {
        const std::string line =
            "plan of " + visible_text(folder.name) + " could not be read: " + set.error();
        platform::log_error(line);
        // Kept in the record too, where the review's digest takes its error line from.
        context.record().error = line;
        return std::nullopt;
    }
    return reviewed_changes(*set);
}

// The saved plan becomes the one to apply; the one it replaces is removed.
void keep_plan(ReviewEntry& reviewed, ReviewedPlan& saved) {
    // Cleared even when nothing new was saved, so an outdated plan cannot be applied. The file is
    // moved out of `saved`, so its changes have to be read before this call.
    reviewed.plan.reset();
    if (saved.file) reviewed.plan.emplace(std::move(*saved.file));
}

}  // namespace

FolderEnd ReviewWork::plan(std::size_t entry, const TerraformFolder& folder,
                           FolderContext& context) {
    ReviewEntry& reviewed = entries_[entry];
    return guarded_folder(folder, context, true, [&]() -> FolderOutcome {
        FolderRecord& record = context.record();
        const std::optional<PreparedFolder> prepared = prepare_folder(folder, context, settings_);
        if (!prepared) return kStopped;
        // Kept in the entry because apply() needs the same files and environment to plan again.
        reviewed.var_files = prepared->var_files;
        reviewed.environment = prepared->environment;
        // Stays in force to the end of this block, so it covers reading the plan as well as making
        // it.
        const TerraformEnvironmentScope folder_workspace(reviewed.environment);
        ReviewedPlan saved = run_saved_plan(settings_.terraform, folder.path, settings_.vars_file,
                                            destroy(), true, reviewed.var_files);
        const StepResult planned = passed(context, saved.outcome);
        if (planned == StepResult::kLeftToGuard) return kFailureLeftToGuard;
        if (planned == StepResult::kFailed) {
            record.failed_step = context.step();
            // Perhaps only because a prerequisite made in this run has no state yet for this
            // plan to read: settled once every plan ended (settle_waiting), so the other
            // plans go on meanwhile.
            if (!destroy() && !waits_for_[entry].empty()) {
                // Only a mark: the folder stays failed unless settle_waiting() finds a
                // prerequisite made in this run.
                reviewed.plan_failed = true;
                return {FolderResult::kFailed};
            }
            return kStopped;
        }
        const std::optional<ReviewedChanges> read = read_changes(folder, context, saved, settings_);
        if (!read) {
            record.failed_step = context.step();
            return kStopped;
        }
        reviewed.current = *read;
        // The baseline a later plan is compared with. It may be set before anyone has agreed,
        // because the apply round starts only after the question or the approval check.
        reviewed.approved = reviewed.current;
        record.plan = reviewed.current.set;
        record.reviewed_changes = reviewed.current.has_changes;
        record.review = reviewed.current.has_changes ? ReviewEnd::kPlanned : ReviewEnd::kNoChanges;
        // Without changes there is nothing to apply: the file goes at once.
        if (reviewed.current.has_changes) keep_plan(reviewed, saved);
        return {};
    });
}

void ReviewWork::settle_waiting(const std::vector<std::size_t>& order, RunReport& report) const {
    // A chain settles in one pass when prerequisites come first in `order`. Say a is created in
    // this run, b needs a, c needs b, and the plans of b and c failed: b waits for a, then c finds
    // b waiting and takes over its cause, so c is also said to wait for a.
    for (const std::size_t entry : order) {
        ReviewEntry& reviewed = entries_[entry];
        if (!reviewed.plan_failed) continue;
        for (const std::size_t before : waits_for_[entry]) {
            const ReviewEntry& prerequisite = entries_[before];
            // A prerequisite whose state already held resources does not explain the failure,
            // which then stands. Nor does one that would create everything but whose own plan
            // failed.
            const bool made_here = prerequisite.stage == ReviewEntry::Stage::kWaiting ||
                                   (prerequisite.current.only_creates &&
                                    report.folders[before].result == FolderResult::kSucceeded);
            if (!made_here) continue;
            const std::string& cause =
                prerequisite.waits_for ? *prerequisite.waits_for : names_[before];
            FolderRecord& record = report.folders[entry];
            reviewed.plan_failed = false;
            reviewed.stage = ReviewEntry::Stage::kWaiting;
            reviewed.waits_for = cause;
            // Counts as a success from here on, so that the run is not given up and the folder
            // joins the apply round. The traces of the failure are cleared with it.
            record.result = FolderResult::kSucceeded;
            record.waited_for = cause;
            record.review = ReviewEnd::kWaiting;
            record.error.reset();
            record.failed_step.reset();
            platform::log_warning("Planning " + visible_text(record.name) + " after " +
                                  visible_text(cause) + " is applied: " + visible_text(cause) +
                                  " is created in this run, so there is nothing of it to read yet");
            break;
        }
    }
}

FolderEnd ReviewWork::apply(std::size_t entry, const TerraformFolder& folder,
                            FolderContext& context) {
    ReviewEntry& reviewed = entries_[entry];
    if (reviewed.stage == ReviewEntry::Stage::kDone) return FolderEnd::kContinue;  // declined
    const std::string name = visible_text(folder.name);
    // A destroy runs dependants first, so a prerequisite's end changes nothing they read.
    std::optional<std::string> cause = reviewed.waits_for;
    if (!destroy() && reviewed.stage != ReviewEntry::Stage::kApproved) {
        // The apply round is ordered, so the prerequisites have ended and their flags are final.
        // Only direct ones are looked at: if a changed but b, which needs a, had nothing to apply,
        // then c, which needs only b, is not planned again.
        for (const std::size_t before : waits_for_[entry])
            if (!cause && entries_[before].applied_changes) cause = names_[before];
    }
    // waits_for is still set on a folder that waited, so without this an approved plan would be
    // made and asked about again.
    if (reviewed.stage == ReviewEntry::Stage::kApproved) cause.reset();
    return guarded_folder(folder, context, false, [&]() -> FolderOutcome {
        FolderRecord& record = context.record();
        const TerraformEnvironmentScope folder_workspace(reviewed.environment);
        if (cause) {
            const bool waited = reviewed.stage == ReviewEntry::Stage::kWaiting;
            platform::log_info(
                (waited ? "Planning " + name + " now that " : "Planning " + name + " again: ") +
                visible_text(*cause) + (waited ? " is applied" : " changed"));
            // Set before the command runs, since a failure takes its failed_step from here.
            context.set_step("plan");
            ReviewedPlan saved =
                run_saved_plan(settings_.terraform, folder.path, settings_.vars_file, false, true,
                               reviewed.var_files);
            const StepResult planned = passed(context, saved.outcome);
            if (planned == StepResult::kLeftToGuard) return kFailureLeftToGuard;
            if (planned == StepResult::kFailed) {
                record.failed_step = context.step();
                record.review = ReviewEnd::kNotApplied;
                return kStopped;
            }
            const std::optional<ReviewedChanges> read =
                read_changes(folder, context, saved, settings_);
            if (!read) {
                record.failed_step = context.step();
                record.review = ReviewEnd::kNotApplied;
                return kStopped;
            }
            // Only current is replaced; approved keeps what was agreed to, for the comparison
            // below.
            reviewed.current = *read;
            record.plan = reviewed.current.set;
            keep_plan(reviewed, saved);
            record.reviewed_changes = reviewed.current.has_changes;
            if (!waited) record.replanned_because = *cause;
            // No changes, or the approved ones, fall through to the code below. With other
            // changes, a run under an approved digest cannot ask, so the folder fails; any other
            // run holds it for the question. A folder that waited has no approved changes to
            // match, so if it has any it takes one of these last two ways.
            if (!reviewed.current.has_changes) {
                // Nothing to apply, nothing to ask.
            } else if (!waited && same_changes(reviewed.current, reviewed.approved)) {
                record.replan_answer = "same";
                platform::log_info("The new plan of " + name +
                                   " holds exactly the reviewed changes: applying it");
            } else if (settings_.approve_digest) {
                record.replan_answer = "refused";
                record.review = ReviewEnd::kNotApplied;
                platform::log_error("The plan of " + name + " changed after " +
                                    visible_text(*cause) +
                                    " was applied: nothing was applied to it; a new review is "
                                    "needed");
                reviewed.stage = ReviewEntry::Stage::kDone;
                return {FolderResult::kFailed};
            } else {
                // The new plan stays in the entry while the question is open, and the turn ends
                // without a failure.
                reviewed.stage = ReviewEntry::Stage::kHeld;
                platform::log_warning("The plan of " + name + " changed after " +
                                      visible_text(*cause) + " was applied: asking again");
                return {};
            }
        }
        // Set before the command runs, so a further call does nothing, however this apply ends.
        reviewed.stage = ReviewEntry::Stage::kDone;
        if (!reviewed.current.has_changes || !reviewed.plan) {
            platform::log_info("No changes in " + name + ": nothing to " +
                               (destroy() ? "destroy" : "apply"));
            record.review = ReviewEnd::kNoChanges;
            return {};
        }
        platform::log_info(
            (destroy() ? "Destroying the reviewed plan of " : "Applying the reviewed plan of ") +
            name);
        context.set_step(destroy() ? "destroy" : "apply");
        const FolderResult result = change_then_register(context, destroy(), [&] {
            return destroy() ? destroy_saved_plan(settings_.terraform, folder.path, *reviewed.plan)
                             : apply_saved_plan(settings_.terraform, folder.path, *reviewed.plan,
                                                settings_.parallelism);
        });
        if (context.left_to_guard()) return kFailureLeftToGuard;
        // Even a failed apply may have changed something; its dependants are kept back then.
        reviewed.applied_changes = true;
        // A saved plan serves for one apply, whether or not it succeeds, so it goes now and not at
        // the end of the run.
        reviewed.plan.reset();
        record.review =
            result == FolderResult::kSucceeded ? ReviewEnd::kApplied : ReviewEnd::kNotApplied;
        return {result};
    });
}
