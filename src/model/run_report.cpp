/*
 * Turns the enums and folder records of a run into the fixed words of the JSON report and the
 * phrases of the summary. The summary text is built in layers: result_text starts from
 * result_text_of_run, which asks blocked_reason why a folder was kept back, and that in turn words
 * the prerequisite's end with blocking_end_text. Everything here reads only its arguments, so the
 * functions can be called in any order, but the record must already be filled in.
 */
#include "model/run_report.hpp"

std::string_view result_word(FolderResult result) {
    switch (result) {
        case FolderResult::kSucceeded:
            return "succeeded";
        case FolderResult::kFailed:
            return "failed";
        case FolderResult::kSkipped:
            return "skipped";
        case FolderResult::kCancelled:
            return "cancelled";
        case FolderResult::kKilled:
            return "killed";
        // Leaves the switch for the return below it, which also answers for a value outside the
        // enum.
        case FolderResult::kNotRun:
            break;
    }
    return "not_run";
}

std::string_view review_word(ReviewEnd end) {
    switch (end) {
        case ReviewEnd::kNoChanges:
            return "no_changes";
        case ReviewEnd::kApplied:
            return "applied";
        case ReviewEnd::kDeclined:
            return "declined";
        case ReviewEnd::kWaiting:
            return "waiting";
        case ReviewEnd::kNotApplied:
            return "not_applied";
        case ReviewEnd::kPlanned:
            break;
    }
    return "planned";
}

std::string_view blocking_end_text(FolderResult result) {
    switch (result) {
        case FolderResult::kFailed:
            return "failed";
        case FolderResult::kSkipped:
            return "was declined";
        case FolderResult::kCancelled:
            return "was cancelled";
        case FolderResult::kKilled:
            return "was killed";
        case FolderResult::kNotRun:
        case FolderResult::kSucceeded:
            break;
    }
    return "did not run";
}

std::string blocked_reason(const FolderRecord& folder) {
    if (!folder.blocked_by) return {};
    std::string text = std::string(folder.blocked_by_dependant ? "needed by " : "needs ") +
                       *folder.blocked_by + ", which " +
                       std::string(blocking_end_text(folder.blocked_by_result));
    // The step is named only for an end that happened during one: failed at plan gives "needs
    // network, which failed at plan", while a declined folder gives "needs network, which was
    // declined" even if a step is recorded.
    const bool ended_at_a_step = folder.blocked_by_result == FolderResult::kFailed ||
                                 folder.blocked_by_result == FolderResult::kCancelled ||
                                 folder.blocked_by_result == FolderResult::kKilled;
    if (ended_at_a_step && folder.blocked_by_step) text += " at " + *folder.blocked_by_step;
    return text;
}

namespace {

// A reviewed folder's re-plan, for the summary: ", re-planned: network changed".
std::string replan_text(const FolderRecord& folder) {
    if (!folder.replanned_because) return {};
    std::string text = ", re-planned: " + *folder.replanned_because + " changed";
    // An absent answer equals neither word, so it adds nothing, just like "same" and "yes".
    if (folder.replan_answer == "no") text += ", declined";
    if (folder.replan_answer == "refused") text += ", refused";
    return text;
}

std::string waited_text(const FolderRecord& folder) {
    return folder.waited_for ? ", waited for " + *folder.waited_for : std::string();
}

}  // namespace

std::string result_text(const FolderRecord& folder) {
    // The additions keep this order: "succeeded, waited for dns, re-planned: network changed".
    if (folder.review) {
        return result_text_of_run(folder) + waited_text(folder) + replan_text(folder);
    }
    return result_text_of_run(folder);
}

std::string result_text_of_run(const FolderRecord& folder) {
    switch (folder.result) {
        case FolderResult::kFailed:
            return folder.failed_step ? "failed at " + *folder.failed_step : "failed";
        case FolderResult::kNotRun:
            // A reason set before the run wins over a blocking prerequisite when both are present.
            if (folder.not_run_reason) return "not run: " + *folder.not_run_reason;
            if (folder.blocked_by) return "not run: " + blocked_reason(folder);
            return "not run";
        case FolderResult::kSucceeded:
            return folder.drifted ? "succeeded, changes" : "succeeded";
        default:
            return std::string(result_word(folder.result));
    }
}

std::string change_counts_text(const std::optional<ChangeCounts>& changes) {
    if (!changes) return "-";
    // Counts equal to a default ChangeCounts become words; otherwise all three numbers are
    // written, zeros included.
    if (*changes == ChangeCounts{}) return "no changes";
    return "+" + std::to_string(changes->add) + " ~" + std::to_string(changes->change) + " -" +
           std::to_string(changes->destroy);
}
