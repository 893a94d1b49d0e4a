#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "flow/folder_context.hpp"
#include "flow/folder_run.hpp"
#include "flow/plan.hpp"
#include "model/run_report.hpp"
#include "platform/signals/interrupt.hpp"

// What a runner does with one entry's folder, on whichever thread runs it: run_folder with
// the run's settings, or a reviewed run's plan or apply of it.
using FolderWork =
    std::function<FolderEnd(std::size_t entry, const TerraformFolder& folder, FolderContext&)>;

// A folder that ended, and whether the run goes on after it.
struct EndedFolder {
    std::size_t entry;
    FolderEnd end = FolderEnd::kContinue;
};

// Runs one folder of the selection at a time for the scheduler, filling the entry's record
// in the run's report. The scheduler alone decides what starts, when, and in what order.
class FolderRunner {
  public:
    FolderRunner() = default;
    FolderRunner(const FolderRunner&) = delete;
    FolderRunner& operator=(const FolderRunner&) = delete;
    virtual ~FolderRunner() = default;

    // Begins entry `entry`, whose folder is at `folder` in the folder list. A runner with one
    // slot may run it to its end here; Interrupted passes.
    virtual void start(std::size_t entry, std::size_t folder) = 0;
    // The folders that ended since the last call, in the order they ended. Waits while folders
    // run and none has ended; returns early, perhaps with nothing, when an interrupt arrives
    // or when `answer_fd` (a question's input, -1 for none) has something to read.
    virtual std::vector<EndedFolder> wait_for_ends(int answer_fd) = 0;
    // Hands one interrupt on to the children of the folders under way.
    virtual void pass_on_interrupt(const platform::InterruptEvent& event) = 0;
    // Ends every child of the folders under way at once (the operator insisted).
    virtual void end_all() = 0;
    // While held, a question owns the terminal: nothing of the folders (their output, their
    // lines, the board) is written, and what they wrote meanwhile follows once released. A
    // runner that writes as folders go runs the folders it starts meanwhile aside.
    virtual void hold_output(bool held) = 0;
};

// The operator's answer about entries whose turn ended held (planned again, their changes
// moved): asked while the folders that need none of them go on, and read as an event beside
// their ends. Held entries, and what waits for them, wait for the answer.
class HeldQuestion {
  public:
    enum class Settled {
        kAgreed,    // "yes": its next turn applies what was shown
        kDeclined,  // any other answer, or the end of input: never applied
        kDropped,   // the run stopped or was interrupted before an answer: never applied
    };

    HeldQuestion() = default;
    HeldQuestion(const HeldQuestion&) = delete;
    HeldQuestion& operator=(const HeldQuestion&) = delete;
    virtual ~HeldQuestion() = default;

    // Whether `entry`'s turn, which just ended, left it waiting for an answer.
    virtual bool held(std::size_t entry) const = 0;
    // Shows what the question is about, and the question.
    virtual void ask(const std::vector<std::size_t>& entries) = 0;
    // Where the answer comes from.
    virtual int input() const = 0;
    // Waits until input() has something to read; returns early when an interrupt arrives.
    virtual void wait() = 0;
    // Reads what input() holds, without waiting: the answer once it is whole (true for
    // "yes"). A terminal that hung up is an interrupt (recorded), never an answer.
    virtual std::optional<bool> answer() = 0;
    // The question ends unanswered: the prompt's line is ended.
    virtual void abandon() = 0;
    // What became of a held entry, noted in its record.
    virtual void settle(std::size_t entry, Settled how, FolderRecord& record) = 0;
};

// Works through `plan` with up to `slots` folders under way: each entry starts once all it
// waits for ended, the first ready in run order first; one that a prerequisite's end keeps
// back is noted in its record and logged instead. `folder_of[entry]` is the entry's folder in
// the folder list, or nothing for one that vanished: the run fails with "Invalid folder
// selection" when its turn comes, and nothing after it starts. The same folder selected twice
// never runs beside itself. A folder that asks to stop the run stops new starts; those under
// way finish. After an interrupt nothing starts, and once all under way ended, Interrupted is
// thrown. True when every entry ended well (a folder kept back by a declined prerequisite
// counts as no failure).
// With a `question`, an entry whose turn ends held takes no slot while it waits: the question
// is asked at once (or after the one on screen), while the rest goes on; "yes" starts it
// again, a decline ends it as skipped (what needs it is kept back), and an interrupt or a
// stop of new starts ends it unapplied.
bool run_plan(Plan& plan, const std::vector<std::optional<std::size_t>>& folder_of,
              RunReport& report, FolderRunner& runner, std::size_t slots,
              HeldQuestion* question = nullptr);
