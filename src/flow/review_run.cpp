#include "flow/review_run.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

#include "flow/folder_runners.hpp"
#include "flow/plan.hpp"
#include "flow/review_entry.hpp"
#include "flow/review_work.hpp"
#include "flow/scheduler.hpp"
#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"
#include "ui/review_question.hpp"

namespace {

constexpr std::size_t kOutside = std::numeric_limits<std::size_t>::max();

struct RoundEnd {
    bool succeeded = false;
    bool done = false;  // every member ended (nothing stopped the round early)
};

// The records of a round's members, copied back into the run's report on every way out,
// once the round's runner (and every thread of it) has ended.
class RoundRecords {
  public:
    RoundRecords(RunReport& report, const std::vector<std::size_t>& members)
        : report_(report), members_(members) {
        round_.action = report.action;
        for (const std::size_t member : members) round_.folders.push_back(report.folders[member]);
    }
    RoundRecords(const RoundRecords&) = delete;
    RoundRecords& operator=(const RoundRecords&) = delete;
    ~RoundRecords() {
        for (std::size_t i = 0; i < members_.size(); ++i)
            report_.folders[members_[i]] = round_.folders[i];
    }
    RunReport& round() { return round_; }

  private:
    RunReport& report_;
    const std::vector<std::size_t>& members_;
    RunReport round_;
};

// The members of the run (entries, in the run's order) through the one scheduler, each doing
// `work`; what they wait for among themselves holds, what ended in earlier rounds is done.
RoundEnd run_round(const ReviewedSelection& selection, const std::vector<std::size_t>& members,
                   RunReport& report, const FolderWork& work) {
    std::vector<std::size_t> position(selection.folder_of.size(), kOutside);
    for (std::size_t i = 0; i < members.size(); ++i) position[members[i]] = i;
    std::vector<std::vector<std::size_t>> waits(members.size());
    std::vector<std::optional<std::size_t>> folder_of;
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (const std::size_t before : selection.waits_for[members[i]])
            if (position[before] != kOutside) waits[i].push_back(position[before]);
        folder_of.push_back(selection.folder_of[members[i]]);
    }
    std::vector<std::size_t> order;
    for (const std::size_t entry : selection.order)
        if (position[entry] != kOutside) order.push_back(position[entry]);

    RoundRecords records(report, members);
    Plan plan(waits, order, selection.settings.action == Action::kDestroy);
    const FolderWork round_work = [&](std::size_t i, const TerraformFolder& folder,
                                      FolderContext& context) {
        return work(members[i], folder, context);
    };
    const std::unique_ptr<FolderRunner> runner =
        make_folder_runner(selection.folders, records.round(), round_work, selection.jobs);
    const bool succeeded = run_plan(plan, folder_of, records.round(), *runner,
                                    static_cast<std::size_t>(selection.jobs));
    return {succeeded, plan.done()};
}

std::vector<ReviewRow> rows_of(const std::vector<std::size_t>& shown,
                               const std::vector<ReviewEntry>& entries, const RunReport& report) {
    std::vector<ReviewRow> rows;
    for (const std::size_t entry : shown) {
        const FolderRecord& record = report.folders[entry];
        rows.push_back({.name = record.name,
                        .changes = change_counts_text(record.changes),
                        .has_changes = entries[entry].current.has_changes,
                        .deletions = entries[entry].current.deletions,
                        .waits_for = entries[entry].stage == ReviewEntry::Stage::kWaiting
                                         ? entries[entry].waits_for
                                         : std::nullopt,
                        .replanned_because = record.replanned_because});
    }
    return rows;
}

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
    std::vector<ReviewEntry> entries(count);
    std::vector<std::string> names;
    for (const FolderRecord& record : report.folders) names.push_back(record.name);
    ReviewWork work(entries, selection.waits_for, names, settings);

    std::vector<std::size_t> everyone;
    for (const std::size_t entry : selection.order) everyone.push_back(entry);
    const RoundEnd planned =
        run_round(selection, everyone, report,
                  [&](std::size_t entry, const TerraformFolder& folder, FolderContext& context) {
                      return work.plan(entry, folder, context);
                  });

    // What the question shows: the folders with changes and those that wait, in run order.
    std::vector<std::size_t> shown;
    std::vector<std::string> unchanged;
    std::vector<std::size_t> to_run;
    for (const std::size_t entry : selection.order) {
        const FolderRecord& record = report.folders[entry];
        if (record.result != FolderResult::kSucceeded) continue;
        to_run.push_back(entry);
        if (entries[entry].current.has_changes ||
            entries[entry].stage == ReviewEntry::Stage::kWaiting)
            shown.push_back(entry);
        else
            unchanged.push_back(visible_text(record.name));
    }
    platform::write_out(review_listing(rows_of(shown, entries, report)));
    if (!unchanged.empty()) platform::write_out("No changes: " + join(unchanged, ", ") + "\n");
    if (!planned.done || !planned.succeeded || any_failed(report)) {
        platform::log_error(std::string("Nothing was ") + (destroy ? "destroyed" : "applied") +
                            ": not every plan succeeded");
        return false;
    }
    std::size_t with_changes = 0;
    for (const std::size_t entry : shown)
        if (entries[entry].current.has_changes) ++with_changes;
    if (shown.empty()) {
        platform::log_info(std::string("No changes in any folder: nothing to ") +
                           (destroy ? "destroy" : "apply"));
        return true;
    }
    if (!confirm_review(with_changes, destroy)) {
        platform::log_warning(std::string("Skipped the review: the answer was not 'yes', so "
                                          "nothing was ") +
                              (destroy ? "destroyed" : "applied"));
        for (const std::size_t entry : shown) {
            report.folders[entry].result = FolderResult::kSkipped;
            report.folders[entry].review = ReviewEnd::kDeclined;
        }
        return true;
    }

    std::vector<std::size_t> members = to_run;
    for (;;) {
        const RoundEnd applied =
            run_round(selection, members, report,
                      [&](std::size_t entry, const TerraformFolder& folder,
                          FolderContext& context) { return work.apply(entry, folder, context); });
        if (!applied.done) break;
        std::vector<std::size_t> held;
        for (const std::size_t entry : members)
            if (entries[entry].stage == ReviewEntry::Stage::kHeld) held.push_back(entry);
        if (held.empty()) break;
        platform::write_out(review_listing(rows_of(held, entries, report)));
        const bool agreed = confirm_review(held.size(), destroy);
        std::vector<std::size_t> next;
        for (const std::size_t entry : members) {
            ReviewEntry& reviewed = entries[entry];
            FolderRecord& record = report.folders[entry];
            if (reviewed.stage == ReviewEntry::Stage::kHeld) {
                record.replan_answer = agreed ? "yes" : "no";
                if (agreed) {
                    reviewed.stage = ReviewEntry::Stage::kApproved;
                    reviewed.approved = reviewed.current;
                    next.push_back(entry);
                } else {
                    reviewed.stage = ReviewEntry::Stage::kDone;
                    reviewed.plan.reset();
                    record.result = FolderResult::kSkipped;
                    record.review = ReviewEnd::kDeclined;
                    platform::log_warning("Skipped " + visible_text(record.name) +
                                          ": the answer was not 'yes', so nothing was applied");
                    // A member again, already ended: the scheduler keeps back what needs it.
                    next.push_back(entry);
                }
            } else if (reviewed.deferred) {
                reviewed.deferred = false;
                next.push_back(entry);
            }
        }
        if (!std::any_of(next.begin(), next.end(), [&](std::size_t entry) {
                return entries[entry].stage != ReviewEntry::Stage::kDone;
            }))
            break;
        members = next;
    }
    return !any_failed(report);
}
