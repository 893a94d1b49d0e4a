/*
 * Carries a reviewed apply or destroy through two rounds of the scheduler: the first plans the
 * entries in no set order, the second applies them in dependency order. Between the two, the plans
 * are settled, digested and shown, then either compared with an earlier approval or put to the
 * operator. A round works on copies of the report's records under positions of its own, while the
 * shared ReviewEntry vector stays indexed by run entry, so much of the code here translates
 * between the two. During the apply round a second question takes up the members whose new plan
 * moved.
 */
#include "flow/review_run.hpp"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

#include "changes/change_digest.hpp"
#include "flow/folder_runners.hpp"
#include "flow/plan.hpp"
#include "flow/review_entry.hpp"
#include "flow/review_work.hpp"
#include "flow/scheduler.hpp"
#include "plan/plan_timestamp_calls.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "report/review_digest.hpp"
#include "report/run_digest.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"
#include "ui/review_question.hpp"

namespace {

// Marks an entry that has no position in the round; no real position reaches this value.
constexpr std::size_t kOutside = std::numeric_limits<std::size_t>::max();

struct RoundEnd {
    bool succeeded = false;
    bool done = false;  // every member ended (nothing stopped the round early)
};

// The records of a round's members, copied back into the run's report on every way out,
// once the round's runner (and every thread of it) has ended.
class RoundRecords {
  public:
    // Copies the records in member order, so the round's folder i stands for run entry members[i]:
    // with members {4, 1}, folder 0 is entry 4 and folder 1 is entry 1.
    RoundRecords(RunReport& report, const std::vector<std::size_t>& members)
        : report_(report), members_(members) {
        round_.action = report.action;
        for (const std::size_t member : members) round_.folders.push_back(report.folders[member]);
    }
    // A copy would write its own records back as well, and the last one destroyed would win.
    RoundRecords(const RoundRecords&) = delete;
    RoundRecords& operator=(const RoundRecords&) = delete;
    // Runs while an exception unwinds too, so an interrupted round still leaves in the run's
    // report how far its members got. Until then the run's report holds the records as they were
    // before the round.
    ~RoundRecords() {
        for (std::size_t i = 0; i < members_.size(); ++i)
            report_.folders[members_[i]] = round_.folders[i];
    }
    RunReport& round() { return round_; }

  private:
    RunReport& report_;
    // A reference, needed again in the destructor: the member list must outlive this object.
    const std::vector<std::size_t>& members_;
    RunReport round_;
};

std::vector<ReviewRow> rows_of(const std::vector<std::size_t>& shown,
                               const std::vector<ReviewEntry>& entries, const RunReport& report) {
    std::vector<ReviewRow> rows;
    for (const std::size_t entry : shown) {
        const FolderRecord& record = report.folders[entry];
        const ReviewEntry& reviewed = entries[entry];
        // Deletions come from the current plan, so a folder still waiting for its first readable
        // plan shows 0. Its waits_for is passed on only at that stage, because the entry keeps the
        // name after it has been planned.
        rows.push_back({.name = record.name,
                        .deletions = reviewed.current.deletions,
                        .waits_for = reviewed.stage == ReviewEntry::Stage::kWaiting
                                         ? reviewed.waits_for
                                         : std::nullopt,
                        .replanned_because = record.replanned_because});
    }
    return rows;
}

// The digest of `shown` (entries in run order): each one's change set as read, or how its plan
// ended.
changes::Digest digest_of(const std::vector<std::size_t>& shown,
                          const std::vector<ReviewEntry>& entries, const RunReport& report) {
    std::vector<changes::DigestFolder> folders;
    for (const std::size_t entry : shown) {
        const FolderRecord& record = report.folders[entry];
        const ReviewEntry& reviewed = entries[entry];
        changes::DigestFolder folder{.name = record.name};
        // A failed result outranks a change set read earlier. An entry with neither, such as one
        // that waits or one whose plan saved no file, keeps the state DigestFolder starts with.
        if (reviewed.current.set && record.result != FolderResult::kFailed) {
            folder.state = reviewed.current.has_changes ? changes::PlanState::kChanges
                                                        : changes::PlanState::kNoChanges;
            folder.plan = reviewed.current.set;
        } else if (record.result == FolderResult::kFailed) {
            folder.state = changes::PlanState::kFailed;
            folder.error = first_error_line(record.error.value_or(""));
        }
        folders.push_back(std::move(folder));
    }
    return changes::build_digest(std::move(folders));
}

void show(const std::vector<std::size_t>& shown, const std::vector<ReviewEntry>& entries,
          const RunReport& report, bool colour, const std::string& digest = {}) {
    platform::write_out(review_screen(digest_of(shown, entries, report),
                                      rows_of(shown, entries, report), colour, digest));
}

// The second question, about members of the apply round whose plan was made again after a
// prerequisite's apply and whose changes moved. Its entries are the round's positions.
class SecondQuestion : public HeldQuestion {
  public:
    // Keeps references to the member list and the entries, so both must outlive the question. The
    // round's records do not exist yet at this point: use() has to supply them before ask() reads
    // them.
    SecondQuestion(const std::vector<std::size_t>& members, std::vector<ReviewEntry>& entries,
                   bool destroy, bool colour)
        : members_(members), entries_(entries), destroy_(destroy), colour_(colour) {}

    // The round's records, which the question shows and settles.
    void use(RunReport& round) { round_ = &round; }

    // A held folder's turn ends without a failure, just like a finished one; the stage left by
    // ReviewWork::apply() is what tells them apart.
    bool held(std::size_t entry) const override {
        return entries_[members_[entry]].stage == ReviewEntry::Stage::kHeld;
    }

    void ask(const std::vector<std::size_t>& entries) override {
        // The screen reads the records by run entry: those of the round, as they are now.
        // Positions follow the run's order.
        std::vector<std::size_t> positions = entries;
        std::sort(positions.begin(), positions.end());
        // The view is as long as the whole run because show() looks records up by run entry, yet
        // only the slots asked about are filled. With members {5, 2, 7} and positions {0, 2}, the
        // round's records 0 and 2 land in slots 5 and 7, and shown becomes {5, 7}.
        RunReport view;
        view.folders.resize(entries_.size());
        std::vector<std::size_t> shown;
        for (const std::size_t entry : positions) {
            view.folders[members_[entry]] = round_->folders[entry];
            shown.push_back(members_[entry]);
        }
        show(shown, entries_, view, colour_);
        ask_review(entries.size(), destroy_);
        // A new reader for each question, so that a line gathered for an earlier one is not taken
        // as the answer to this one.
        line_ = platform::LineAsItComes();
    }

    int input() const override { return STDIN_FILENO; }
    void wait() override { platform::wait_for_input(STDIN_FILENO); }

    // Gives nothing while there is no answer yet, true for a line equal to "yes", and false for
    // any other line or for the end of input.
    std::optional<bool> answer() override {
        const platform::LineAsItComes::State state = line_.read();
        if (state == platform::LineAsItComes::State::kPartial) return std::nullopt;
        if (state == platform::LineAsItComes::State::kEnd) {
            platform::take_pending_interrupts();  // a hangup's, sent as the input ended
            // An interrupt is not an answer. Returning false here would have the folders recorded
            // as declined by the operator when in fact the run was being stopped.
            if (platform::interrupt_pending()) return std::nullopt;
            platform::write_out("\n");  // the next line starts afresh
            return false;
        }
        return line_.line() == "yes";
    }

    void abandon() override { platform::write_out("\n"); }

    void settle(std::size_t entry, Settled how, FolderRecord& record) override {
        ReviewEntry& reviewed = entries_[members_[entry]];
        const std::string name = visible_text(record.name);
        if (how == Settled::kAgreed) {
            record.replan_answer = "yes";
            // The saved plan stays in the entry. On its next turn apply() sees kApproved and
            // applies that plan without planning again.
            reviewed.stage = ReviewEntry::Stage::kApproved;
            reviewed.approved = reviewed.current;
            return;
        }
        // Without agreement the new plan is dropped, and kDone makes a later apply() of this entry
        // return at once.
        reviewed.stage = ReviewEntry::Stage::kDone;
        reviewed.plan.reset();
        // A decline is recorded as skipped, which any_failed() does not count, so saying no does
        // not by itself fail the run.
        if (how == Settled::kDeclined) {
            record.replan_answer = "no";
            record.result = FolderResult::kSkipped;
            record.review = ReviewEnd::kDeclined;
            platform::log_warning("Skipped " + name +
                                  ": the answer was not 'yes', so nothing was applied");
            return;
        }
        record.replan_answer = "unanswered";
        record.result = FolderResult::kNotRun;
        record.review = ReviewEnd::kNotApplied;
        record.not_run_reason = "the run stopped before its new plan was answered";
        platform::log_warning("Not applying " + name + ": " + *record.not_run_reason);
    }

  private:
    const std::vector<std::size_t>& members_;
    std::vector<ReviewEntry>& entries_;
    bool destroy_;
    bool colour_;
    RunReport* round_ = nullptr;
    platform::LineAsItComes line_;
};

// The members of the run (entries, in the run's order) through the one scheduler, each doing
// `work`; what they wait for among themselves holds when `ordered` (plans need no order),
// what ended in earlier rounds is done. A `question` asks about the members whose turn ended
// held, while the rest goes on.
RoundEnd run_round(const ReviewedSelection& selection, const std::vector<std::size_t>& members,
                   RunReport& report, const FolderWork& work, bool ordered,
                   SecondQuestion* question = nullptr) {
    // The inverse of members: with five entries and members {3, 0, 4}, position becomes {1,
    // outside, outside, 0, 2}.
    std::vector<std::size_t> position(selection.folder_of.size(), kOutside);
    for (std::size_t i = 0; i < members.size(); ++i) position[members[i]] = i;
    std::vector<std::vector<std::size_t>> waits(members.size());
    std::vector<std::optional<std::size_t>> folder_of;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (ordered) {
            // Plan knows only the round's own positions, so a prerequisite outside the round is
            // left out. With the members {3, 0, 4}, an entry 4 that waits for 3 and 1 gets
            // waits[2] = {0}.
            for (const std::size_t before : selection.waits_for[members[i]])
                if (position[before] != kOutside) waits[i].push_back(position[before]);
        }
        // Pushed for ordered and unordered rounds alike, so that folder_of lines up with members.
        folder_of.push_back(selection.folder_of[members[i]]);
    }
    std::vector<std::size_t> order;
    for (const std::size_t entry : selection.order)
        if (position[entry] != kOutside) order.push_back(position[entry]);

    // Declared before the runner and so destroyed after it: the records are copied back only once
    // the runner can no longer write to them.
    RoundRecords records(report, members);
    if (question != nullptr) question->use(records.round());
    // A destroy passes the same waits but has Plan read them backwards, so a folder goes only
    // after the folders that need it.
    Plan plan(waits, order, selection.settings.action == Action::kDestroy);
    // The runner counts in round positions and the work in run entries; this translates. It
    // captures by reference, so work and members must stay alive until the runner is gone.
    const FolderWork round_work = [&](std::size_t i, const TerraformFolder& folder,
                                      FolderContext& context) {
        return work(members[i], folder, context);
    };
    const std::unique_ptr<FolderRunner> runner =
        make_folder_runner(selection.folders, records.round(), round_work, selection.jobs);
    const bool succeeded = run_plan(plan, folder_of, records.round(), *runner,
                                    static_cast<std::size_t>(selection.jobs), question);
    // Asked of the plan itself, because a round cut short leaves members unfinished.
    return {succeeded, plan.done()};
}

// Whether the plans are the approved ones. When they are not, says why, naming what moved
// (or, given the digest alone, the folders that have changes now) and a folder whose plan
// can never match, and notes every folder as not applied.
bool approval_holds(const ApprovedReview& approved, const std::string& digest,
                    const ReviewedSelection& selection, const std::vector<ReviewEntry>& entries,
                    RunReport& report) {
    const RunSettings& settings = selection.settings;
    const std::string action = settings.action == Action::kDestroy ? "destroy" : "apply";
    // An approval that names no action or no workspace fits any. One made from a plan-only review
    // fits an apply but not a destroy.
    const bool same_run = !(approved.action && *approved.action != action &&
                            !(action == "apply" && *approved.action == "plan_only")) &&
                          !(approved.workspace && *approved.workspace != settings.workspace);
    // A report approves each folder's change set: a run of some of its folders (a pipeline's
    // job for one folder) applies when each of them is as reviewed. The digest alone approves
    // the whole run.
    std::vector<std::size_t> named;
    for (const std::size_t entry : selection.order) {
        const FolderRecord& record = report.folders[entry];
        // With fingerprints, a folder has moved when the approval does not list it, when it has no
        // change set now, or when the two differ. A waiting folder has no change set yet, so it is
        // named here and the approval is refused. Folders that only the approval lists are not
        // looked at.
        if (approved.fingerprints) {
            const auto found = approved.fingerprints->find(record.name);
            const std::optional<std::string> now =
                record.plan ? std::optional(record.plan->fingerprint.hex()) : std::nullopt;
            if (found == approved.fingerprints->end() || !now || found->second != now)
                named.push_back(entry);
        } else if (entries[entry].current.has_changes ||
                   entries[entry].stage == ReviewEntry::Stage::kWaiting) {
            // A digest alone cannot tell which folder moved, so these are only candidates for the
            // message; the comparison of the digests decides.
            named.push_back(entry);
        }
    }
    if (same_run && (approved.fingerprints ? named.empty() : approved.digest == digest)) {
        platform::log_info(
            approved.fingerprints && approved.digest != digest
                ? "Each folder's plan is the approved one (the review's report): applying them"
                : "The plans are the approved ones (" + digest + "): applying them");
        return true;
    }
    platform::log_error("The plans are not the approved ones, so nothing was applied: approved " +
                        approved.digest + ", planned now " + digest);
    if (!same_run) {
        platform::log_error("The review was of " + visible_text(approved.action.value_or("?")) +
                            " in workspace " + visible_text(approved.workspace.value_or("?")) +
                            "; this run is " + action + " in workspace " +
                            visible_text(settings.workspace));
    }
    std::vector<std::string> names;
    names.reserve(named.size());
    for (const std::size_t entry : named) names.push_back(visible_text(report.folders[entry].name));
    platform::log_error(std::string(approved.fingerprints ? "Changed since the review: "
                                                          : "Folders with changes now: ") +
                        (names.empty() ? std::string("none") : join(names, ", ")));
    for (const std::size_t entry : named) {
        const FolderRecord& record = report.folders[entry];
        if (const std::optional<std::string> address = plan_timestamp_address(record.path)) {
            platform::log_warning(visible_text(record.name) + " calls plantimestamp() in " +
                                  visible_text(*address) +
                                  ": its plan differs on every run, so it never equals an "
                                  "approved one");
        }
    }
    for (const std::size_t entry : selection.order) {
        FolderRecord& record = report.folders[entry];
        // Folders that did not succeed keep the result and reason they already have.
        if (record.result != FolderResult::kSucceeded) continue;
        record.result = FolderResult::kNotRun;
        record.not_run_reason = "its plans are not the approved ones";
        record.review = ReviewEnd::kNotApplied;
    }
    return false;
}

// Cancelled counts as a failure and skipped does not, which lets a declined review end well.
bool any_failed(const RunReport& report) {
    for (const FolderRecord& record : report.folders)
        if (record.result == FolderResult::kFailed || record.result == FolderResult::kCancelled)
            return true;
    return false;
}

}  // namespace

bool run_review(const ReviewedSelection& selection, RunReport& report) {
    const RunSettings& settings = selection.settings;
    const bool destroy = settings.action == Action::kDestroy;
    const std::size_t count = selection.folder_of.size();
    // Owns the saved plans, so they go when this function returns or an exception leaves it. Sized
    // once and not resized afterwards, since the work and the second question refer to it.
    std::vector<ReviewEntry> entries(count);
    std::vector<std::string> names;
    // Names are looked up by entry later, so the report must hold its records in entry order.
    for (const FolderRecord& record : report.folders) names.push_back(record.name);
    ReviewWork work(entries, selection.waits_for, names, settings);

    std::vector<std::size_t> everyone;
    for (const std::size_t entry : selection.order) everyone.push_back(entry);
    // Planning changes nothing, so the entries need not wait for one another. A plan that fails
    // because a prerequisite has no state yet is dealt with straight afterwards.
    const RoundEnd planned = run_round(
        selection, everyone, report,
        [&](std::size_t entry, const TerraformFolder& folder, FolderContext& context) {
            return work.plan(entry, folder, context);
        },
        false);
    // Needs the round's records back in the report, since it looks at how the prerequisites ended.
    // It must also come before the any_failed() check below, because it turns the failure of a
    // waiting folder into a success.
    work.settle_waiting(selection.order, report);

    // The folders with changes and those that wait are what the question is about.
    std::vector<std::size_t> shown;
    std::vector<std::size_t> to_run;
    for (const std::size_t entry : selection.order) {
        if (report.folders[entry].result != FolderResult::kSucceeded) continue;
        // Folders without changes join the apply round too: a prerequisite's apply can give them
        // some, which apply() finds by planning again. They also keep the order along a chain, as
        // what needs them still waits for them.
        to_run.push_back(entry);
        if (entries[entry].current.has_changes ||
            entries[entry].stage == ReviewEntry::Stage::kWaiting)
            shown.push_back(entry);
    }
    const std::string digest = review_digest_of(report);
    // Recorded and shown ahead of the checks below, so that a run which fails or is declined has
    // its digest and screen as well.
    report.review_digest = digest;
    show(selection.order, entries, report, selection.settings.colour, digest);
    // Both are checked because a round stopped early may leave folders that were never planned
    // without any of them being marked failed.
    if (!planned.done || any_failed(report)) {
        platform::log_error(std::string("Nothing was ") + (destroy ? "destroyed" : "applied") +
                            ": not every plan succeeded");
        return false;
    }
    // Only known changes are counted for the question. With four folders shown, one of them
    // waiting, the count is 3.
    std::size_t with_changes = 0;
    for (const std::size_t entry : shown)
        if (entries[entry].current.has_changes) ++with_changes;
    // Comes before the return for no changes: a run that finds nothing to do must still match its
    // approval.
    if (selection.approved &&
        !approval_holds(*selection.approved, digest, selection, entries, report))
        return false;
    if (shown.empty()) {
        platform::log_info(std::string("No changes in any folder: nothing to ") +
                           (destroy ? "destroy" : "apply"));
        return true;
    }
    if (!selection.approved && !confirm_review(with_changes, destroy)) {
        platform::log_warning(std::string("Skipped the review: the answer was not 'yes', so "
                                          "nothing was ") +
                              (destroy ? "destroyed" : "applied"));
        // Folders without changes are left as they are, since the question was not about them.
        for (const std::size_t entry : shown) {
            report.folders[entry].result = FolderResult::kSkipped;
            report.folders[entry].review = ReviewEnd::kDeclined;
        }
        return true;
    }

    // One apply round: a folder whose new plan moved is asked about again while the folders
    // that need none of the held ones go on.
    SecondQuestion second(to_run, entries, destroy, selection.settings.colour);
    // Runs over the same to_run that the question was given; both turn round positions into
    // entries through it, so the two must not differ. The order holds this time, because a
    // folder's turn depends on what its prerequisites' applies changed.
    run_round(
        selection, to_run, report,
        [&](std::size_t entry, const TerraformFolder& folder, FolderContext& context) {
            return work.apply(entry, folder, context);
        },
        true, &second);
    // The round has written its records back by now, so this sees the folders asked about a second
    // time as well.
    return !any_failed(report);
}
