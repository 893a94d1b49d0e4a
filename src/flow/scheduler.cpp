#include "flow/scheduler.hpp"

#include <algorithm>
#include <optional>

#include "platform/signals/interrupt_relay.hpp"
#include "platform/signals/worker_scope.hpp"
#include "platform/terminal/logging.hpp"
#include "platform/terminal/output_block.hpp"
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

// A held question on the terminal: the folders' output and the scheduler's own lines wait
// until it is answered or abandoned, then follow.
class QuestionOnScreen {
  public:
    QuestionOnScreen(FolderRunner& runner, HeldQuestion& question,
                     const std::vector<std::size_t>& entries)
        : runner_(runner), question_(question) {
        question.ask(entries);
        held_.emplace(lines_);
    }
    QuestionOnScreen(const QuestionOnScreen&) = delete;
    QuestionOnScreen& operator=(const QuestionOnScreen&) = delete;
    ~QuestionOnScreen() {
        held_.reset();
        try {
            if (!answered_) question_.abandon();
            runner_.hold_output(false);
            lines_.write_out();
        } catch (const platform::Interrupted&) {
            // Recorded where it was taken: the run's loop acts on it.
        } catch (...) {
            // The terminal went away: nothing more can be shown.
        }
    }
    void answered() { answered_ = true; }

  private:
    // Held first and let go last, whatever ask() does.
    struct Hold {
        explicit Hold(FolderRunner& runner) { runner.hold_output(true); }
    };
    FolderRunner& runner_;
    HeldQuestion& question_;
    Hold hold_{runner_};
    platform::OutputBlock lines_;
    std::optional<platform::HeldOutputScope> held_;
    bool answered_ = false;
};

}  // namespace

bool run_plan(Plan& plan, const std::vector<std::optional<std::size_t>>& folder_of,
              RunReport& report, FolderRunner& runner, std::size_t slots, HeldQuestion* question) {
    std::size_t folder_count = 0;
    for (const std::optional<std::size_t>& folder : folder_of)
        if (folder) folder_count = std::max(folder_count, *folder + 1);
    std::vector<int> running(folder_count, 0);  // entries under way, by folder

    platform::InterruptRelay relay;  // interrupts counted from here
    bool stop_starting = false;
    bool failed = false;
    std::vector<std::size_t> held;      // turns ended held, not yet asked about
    std::vector<std::size_t> asked;     // what the question on screen is about
    std::vector<std::size_t> released;  // agreed to: started again, before anything new
    std::optional<QuestionOnScreen> showing;
    // Entries under way that a folder's turn occupies (held ones take no slot).
    const auto active = [&] {
        return plan.under_way() - held.size() - asked.size() - released.size();
    };
    const auto start = [&](std::size_t entry) {
        ++running[*folder_of[entry]];
        runner.start(entry, *folder_of[entry]);
    };
    for (;;) {
        platform::take_pending_interrupts();
        pass_on_interrupts(relay, runner);
        if (relay.any()) stop_starting = true;
        if (stop_starting && (!held.empty() || !asked.empty() || !released.empty())) {
            // Nothing more starts: what waited for an answer is never applied.
            showing.reset();
            for (const std::vector<std::size_t>* waiting : {&asked, &held, &released}) {
                for (const std::size_t entry : *waiting) {
                    question->settle(entry, HeldQuestion::Settled::kDropped, report.folders[entry]);
                    plan.finish(entry, false);
                }
            }
            asked.clear();
            held.clear();
            released.clear();
        }
        if (!showing && !held.empty()) {
            asked = std::exchange(held, {});
            showing.emplace(runner, *question, asked);
        }
        if (!stop_starting && !released.empty() && active() < slots &&
            running[*folder_of[released.front()]] == 0) {
            const std::size_t entry = released.front();
            released.erase(released.begin());
            start(entry);
            continue;
        }
        // One start at a time, each after a look at the interrupts.
        if (!stop_starting && released.empty() && active() < slots) {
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
                    start(*entry);
                    continue;
                }
            }
        }
        if (plan.under_way() == 0) break;
        if (active() > 0) {
            for (const EndedFolder& ended :
                 runner.wait_for_ends(showing ? question->input() : -1)) {
                --running[*folder_of[ended.entry]];
                if (question != nullptr && question->held(ended.entry)) {
                    held.push_back(ended.entry);
                    continue;
                }
                // A failed preparation step stops new folders; those under way finish.
                if (ended.end == FolderEnd::kStopRun) stop_starting = failed = true;
                plan.finish(ended.entry,
                            report.folders[ended.entry].result == FolderResult::kSucceeded);
            }
        } else if (showing) {
            question->wait();  // nothing runs: only the answer can come
        }
        if (showing) {
            platform::take_pending_interrupts();
            if (relay.any()) continue;  // never an answer: dropped above
            if (const std::optional<bool> agreed = question->answer()) {
                showing->answered();
                showing.reset();
                for (const std::size_t entry : asked) {
                    question->settle(
                        entry,
                        *agreed ? HeldQuestion::Settled::kAgreed : HeldQuestion::Settled::kDeclined,
                        report.folders[entry]);
                    if (*agreed) {
                        released.push_back(entry);
                    } else {
                        plan.finish(entry, false);
                    }
                }
                asked.clear();
            }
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
