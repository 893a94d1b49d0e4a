#include "flow/scheduler.hpp"

#include <algorithm>

#include "platform/signals/interrupt_relay.hpp"
#include "platform/terminal/logging.hpp"
#include "text/visible_text.hpp"

namespace {

// The one place where interrupts that arrived during the run reach the folders' children.
void pass_on_interrupts(platform::InterruptRelay& relay, FolderRunner& runner) {
    relay.relay([&](const platform::InterruptEvent& event) { runner.pass_on_interrupt(event); },
                [&] { runner.end_all(); });
}

// Notes in `record` that `before`'s end keeps it back; a prerequisite that was itself kept
// back passes on what stopped it.
void keep_back(FolderRecord& record, const FolderRecord& before, bool dependants_first) {
    record.blocked_by = before.blocked_by ? before.blocked_by : before.name;
    record.blocked_by_result = before.blocked_by ? before.blocked_by_result : before.result;
    record.blocked_by_step = before.blocked_by ? before.blocked_by_step : before.failed_step;
    record.blocked_by_dependant = dependants_first;
    platform::log_warning("Not running " + visible_text(record.name) + ": " +
                          visible_text(blocked_reason(record)));
}

bool counts_as_failure(const FolderRecord& record) {
    if (ended_well(record.result)) return false;
    // Kept back because the operator declined what it needs: nothing failed.
    return !(record.result == FolderResult::kNotRun && record.blocked_by &&
             record.blocked_by_result == FolderResult::kSkipped);
}

}  // namespace

bool run_plan(Plan& plan, const std::vector<std::optional<std::size_t>>& folder_of,
              RunReport& report, FolderRunner& runner, std::size_t slots) {
    std::size_t folder_count = 0;
    for (const std::optional<std::size_t>& folder : folder_of)
        if (folder) folder_count = std::max(folder_count, *folder + 1);
    std::vector<int> running(folder_count, 0);  // entries under way, by folder

    platform::InterruptRelay relay;  // interrupts counted from here
    bool stop_starting = false;
    bool failed = false;
    for (;;) {
        platform::take_pending_interrupts();
        pass_on_interrupts(relay, runner);
        if (relay.any()) stop_starting = true;
        // One start at a time, each after a look at the interrupts.
        if (!stop_starting && plan.under_way() < slots) {
            if (const std::optional<std::size_t> entry = plan.next()) {
                if (const std::optional<std::string>& reason =
                        report.folders[*entry].not_run_reason) {
                    plan.take();
                    platform::log_warning("Not running " +
                                          visible_text(report.folders[*entry].name) + ": " +
                                          visible_text(*reason));
                    plan.finish(*entry, false);
                    continue;
                }
                if (const std::optional<std::size_t> blocker = plan.blocker(*entry)) {
                    plan.take();
                    keep_back(report.folders[*entry], report.folders[*blocker],
                              plan.dependants_first());
                    plan.finish(*entry, false);
                    continue;
                }
                const std::optional<std::size_t> folder = folder_of[*entry];
                if (!folder) {
                    platform::log_error("Invalid folder selection");
                    stop_starting = failed = true;
                    continue;
                }
                // The same folder twice waits for itself; what follows waits in turn.
                if (running[*folder] == 0) {
                    plan.take();
                    ++running[*folder];
                    runner.start(*entry, *folder);
                    continue;
                }
            }
        }
        if (plan.under_way() == 0) break;
        for (const EndedFolder& ended : runner.wait_for_ends()) {
            --running[*folder_of[ended.entry]];
            // A failed preparation step stops new folders; those under way finish.
            if (ended.end == FolderEnd::kStopRun) stop_starting = failed = true;
            plan.finish(ended.entry,
                        report.folders[ended.entry].result == FolderResult::kSucceeded);
        }
    }
    if (relay.any()) throw platform::Interrupted{};
    if (failed) {
        // A failed preparation step stopped new starts: what it kept back says so, as a
        // dependant of a failed apply does; the rest is plainly not run.
        while (const std::optional<std::size_t> entry = plan.next()) {
            plan.take();
            if (const std::optional<std::size_t> blocker = plan.blocker(*entry)) {
                keep_back(report.folders[*entry], report.folders[*blocker],
                          plan.dependants_first());
            }
            plan.finish(*entry, false);
        }
        return false;
    }
    return std::none_of(report.folders.begin(), report.folders.end(), counts_as_failure);
}
