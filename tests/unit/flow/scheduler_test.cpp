// The scheduler and its Plan driven by a fake runner: no process, no thread, no sleep.

#include "flow/scheduler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "flow/plan.hpp"
#include "platform/signals/interrupt.hpp"

namespace {

// Standard error, where the log goes, while it lives; text() ends the capture.
class CapturedLog {
  public:
    // GoogleTest allows one capture of stderr at a time, so a second CapturedLog must not be made
    // while one is alive. That is also why copying is deleted.
    CapturedLog() { testing::internal::CaptureStderr(); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    // Ends the capture even when a test did not ask for the text; an open capture would make the
    // next CaptureStderr() abort the test program.
    ~CapturedLog() { text(); }
    const std::string& text() {
        // A capture can be taken once, so the text is kept and later calls, the destructor's
        // included, use the stored copy.
        if (!taken_) text_ = testing::internal::GetCapturedStderr();
        taken_ = true;
        return text_;
    }

  private:
    bool taken_ = false;
    std::string text_;
};

// Runs nothing: each folder ends with the result scripted for its entry, the earliest started
// first. It can raise an interrupt as a given entry starts or as the n-th wait begins.
class FakeRunner : public FolderRunner {
  public:
    // Must be given the same report as run_plan, and the report must outlive the runner, because
    // results are written through this reference.
    explicit FakeRunner(RunReport& report) : report_(report) {}

    void start(std::size_t entry, std::size_t folder) override {
        events.push_back("s" + std::to_string(entry) + (holding ? "*" : ""));
        started.push_back(entry);
        folders_started.push_back(folder);
        under_way_.push_back(entry);
        most_at_once = std::max(most_at_once, under_way_.size());
        if (interrupt_at_start == entry) platform::raise_interrupt_for_test(true);
    }
    std::vector<EndedFolder> wait_for_ends(int /*answer_fd*/) override {
        if (waits++ == interrupt_at_wait) {
            platform::raise_interrupt_for_test(true);
            return {};  // woken by the interrupt
        }
        const std::size_t entry = under_way_.front();
        under_way_.pop_front();
        events.push_back("e" + std::to_string(entry));
        const auto scripted = results.find(entry);
        FolderRecord& record = report_.folders[entry];
        record.result = interrupted                 ? FolderResult::kCancelled
                        : scripted == results.end() ? FolderResult::kSucceeded
                                                    : scripted->second;
        const bool stop = stops.count(entry) > 0;
        return {{entry, stop ? FolderEnd::kStopRun : FolderEnd::kContinue}};
    }
    void pass_on_interrupt(const platform::InterruptEvent&) override {
        ++passed_on;
        interrupted = true;
    }
    void end_all() override { ++ended_all; }
    void hold_output(bool held) override {
        holding = held;
        events.push_back(held ? "hold" : "out");
    }

    std::map<std::size_t, FolderResult> results;
    std::map<std::size_t, bool> stops;
    std::optional<std::size_t> interrupt_at_start;
    std::optional<int> interrupt_at_wait;
    std::vector<std::size_t> started;
    std::vector<std::size_t> folders_started;
    std::size_t most_at_once = 0;
    int passed_on = 0;
    int ended_all = 0;
    bool interrupted = false;
    bool holding = false;
    // Starts ("s1", "s1*" while the output is held), ends ("e1"), holds and their ends, and
    // what a question adds, in order.
    std::vector<std::string> events;

  private:
    RunReport& report_;
    std::deque<std::size_t> under_way_;
    int waits = 0;
};

// One record per plan entry, so that entry i of the plan reports into folders[i].
RunReport report_for(const std::vector<std::string>& names) {
    RunReport report;
    for (const std::string& name : names) report.folders.push_back({.name = name});
    return report;
}

// Maps plan entry i to folder i. An empty optional in this list means that the entry has no folder
// any more.
std::vector<std::optional<std::size_t>> identity(std::size_t count) {
    std::vector<std::optional<std::size_t>> folders;
    for (std::size_t i = 0; i < count; ++i) folders.emplace_back(i);
    return folders;
}

// network(0) <- apps/web(1) <- apps/api(2); dns(3) stands alone.
const std::vector<std::vector<std::size_t>> kWaits = {{}, {0}, {1}, {}};
const std::vector<std::size_t> kOrder = {0, 1, 2, 3};
const std::vector<std::string> kNames = {"network", "apps/web", "apps/api", "dns"};

TEST(Plan, ReadyEntriesComeInRunOrderAndDependantsOnlyOnceTheirPrerequisitesEnded) {
    // The first list gives the prerequisites of each entry, the second the run order. Entry 2
    // needs both 0 and 1, and entry 3 comes first in the order.
    Plan plan({{}, {0}, {0, 1}, {}}, {3, 0, 1, 2});
    // next() offers an entry and take() claims it, after which next() moves on to the following
    // ready one.
    EXPECT_EQ(plan.next(), 3u);
    plan.take();
    EXPECT_EQ(plan.next(), 0u);
    plan.take();
    EXPECT_FALSE(plan.next());  // 1 and 2 wait for 0
    plan.finish(0, true);
    EXPECT_EQ(plan.next(), 1u);
    plan.take();
    plan.finish(1, false);
    // A failed prerequisite releases its dependant too. Entry 2 is offered although 1 failed, and
    // blocker(2) tells the caller why it should not be run.
    EXPECT_EQ(plan.next(), 2u);
    EXPECT_EQ(plan.blocker(2), 1u);
    plan.take();
    plan.finish(2, false);
    // Entry 3 was taken first and has been under way all along, so the plan is not done until it
    // is finished as well.
    EXPECT_FALSE(plan.done());
    plan.finish(3, true);
    EXPECT_TRUE(plan.done());
}

TEST(Scheduler, RunsInOrderAndAtMostSlotsAtOnce) {
    for (const std::size_t slots : {1u, 2u, 4u}) {
        RunReport report = report_for(kNames);
        Plan plan(kWaits, kOrder);
        FakeRunner runner(report);
        EXPECT_TRUE(run_plan(plan, identity(4), report, runner, slots));
        EXPECT_TRUE(plan.done());
        EXPECT_LE(runner.most_at_once, slots);
        // Prerequisites always started before their dependants.
        const auto at = [&](std::size_t entry) {
            return std::find(runner.started.begin(), runner.started.end(), entry) -
                   runner.started.begin();
        };
        EXPECT_LT(at(0), at(1));
        EXPECT_LT(at(1), at(2));
        // find() gives the end of the list for an entry that did not start, so a missing dependant
        // would pass the comparisons above. The count catches a run that left one out.
        EXPECT_EQ(runner.started.size(), 4u);
        // The exact order is fixed for one slot. With more, dns(3) can start beside network(0)
        // while apps/web(1) still waits.
        if (slots == 1) {
            EXPECT_EQ(runner.started, (std::vector<std::size_t>{0, 1, 2, 3}));
        }
    }
}

struct EndRow {
    const char* name;
    FolderResult end;
    bool succeeds;          // what the run returns
    const char* kept_back;  // apps/web's and apps/api's result text
};

// The end given to network, and what follows from it. Declining is no failure, so the run still
// returns true, yet the dependants are kept back just as after a failure.
const EndRow kEndRows[] = {
    {"failed", FolderResult::kFailed, false, "not run: needs network, which failed"},
    {"declined", FolderResult::kSkipped, true, "not run: needs network, which was declined"},
    {"cancelled", FolderResult::kCancelled, false, "not run: needs network, which was cancelled"},
};

class KeptBack : public testing::TestWithParam<EndRow> {};

// A dependant of a folder that did not succeed is kept back, and so is what needs it, with
// the first folder named; an unrelated folder still runs.
TEST_P(KeptBack, DependantsAreKeptBackWithTheFirstCauseNamed) {
    const EndRow& row = GetParam();
    for (const std::size_t slots : {1u, 3u}) {
        RunReport report = report_for(kNames);
        Plan plan(kWaits, kOrder);
        FakeRunner runner(report);
        runner.results[0] = row.end;
        CapturedLog log;
        EXPECT_EQ(run_plan(plan, identity(4), report, runner, slots), row.succeeds);
        // The kept-back entries 1 and 2 do not reach the runner at all.
        EXPECT_EQ(runner.started, (std::vector<std::size_t>{0, 3}));
        EXPECT_EQ(result_text(report.folders[1]), row.kept_back);
        // apps/api waits for apps/web alone, yet its text names network: the cause is carried
        // through the kept-back entry between them.
        EXPECT_EQ(result_text(report.folders[2]), row.kept_back);
        EXPECT_EQ(report.folders[3].result, FolderResult::kSucceeded);
        // Adding 9 skips "not run: ", so the row "failed" looks for "Not running apps/api: needs
        // network, which failed".
        EXPECT_NE(log.text().find(std::string("Not running apps/api: ") + (row.kept_back + 9)),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Scheduler, KeptBack, testing::ValuesIn(kEndRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Scheduler, AFailureAtEachStepStopsOnlyWhatItMust) {
    // A folder that fails on its own (apply): the rest goes on. One that asks to stop the run
    // (a failed preparation step): nothing new starts, what runs finishes.
    for (std::size_t failing = 0; failing < 4; ++failing) {
        for (const bool stop : {false, true}) {
            RunReport report = report_for(kNames);
            Plan plan({{}, {}, {}, {}}, kOrder);
            FakeRunner runner(report);
            runner.results[failing] = FolderResult::kFailed;
            if (stop) runner.stops[failing] = true;
            EXPECT_FALSE(run_plan(plan, identity(4), report, runner, 2));
            const std::size_t expected_starts = stop ? std::min<std::size_t>(failing + 2, 4) : 4;
            EXPECT_EQ(runner.started.size(), expected_starts) << failing << stop;
            // What a stop kept from starting is ended as not run, kept back where a failed
            // prerequisite kept it.
            EXPECT_TRUE(plan.done());
        }
    }
}

TEST(Scheduler, AVanishedFolderKeepsTheOrderAndStopsAtItsTurn) {
    for (const std::size_t slots : {1u, 2u, 4u}) {
        RunReport report = report_for({"a", "gone", "c", "d"});
        Plan plan({{}, {}, {}, {}}, kOrder);
        FakeRunner runner(report);
        std::vector<std::optional<std::size_t>> folders = identity(4);
        folders[1].reset();
        CapturedLog log;
        EXPECT_FALSE(run_plan(plan, folders, report, runner, slots));
        // "c" and "d" need nothing from "gone", but they come after it in the order and are not
        // started, even with slots free.
        EXPECT_EQ(runner.started, (std::vector<std::size_t>{0}));
        EXPECT_NE(log.text().find("Invalid folder selection"), std::string::npos);
    }
}

TEST(Scheduler, TheSameFolderTwiceNeverRunsBesideItself) {
    RunReport report = report_for({"a", "a", "b"});
    // The plan knows no dependency between the two "a" entries; what keeps them apart is that both
    // map to folder 0 in the call below.
    Plan plan({{}, {}, {}}, {0, 1, 2});
    FakeRunner runner(report);
    EXPECT_TRUE(run_plan(plan, {0, 0, 1}, report, runner, 3));
    // The second "a" waited for the first, and "b" after it in turn.
    EXPECT_EQ(runner.started, (std::vector<std::size_t>{0, 1, 2}));
    // Three slots are free, but the peak is 2: the second "a" and "b" together, after the first
    // "a" has ended.
    EXPECT_EQ(runner.most_at_once, 2u);
}

// The interrupt state is shared by the tests in this process, so it is cleared on both sides: no
// test inherits an interrupt or leaves one behind.
class InterruptTest : public testing::Test {
  protected:
    void SetUp() override { platform::clear_interrupt(); }
    void TearDown() override { platform::clear_interrupt(); }
};

TEST_F(InterruptTest, AnInterruptAtAnyPointIsPassedOnOnceAndStartsNothingMore) {
    for (const std::size_t slots : {1u, 2u}) {
        for (std::size_t at = 0; at < 4; ++at) {
            for (const bool at_start : {true, false}) {
                RunReport report = report_for(kNames);
                Plan plan({{}, {}, {}, {}}, kOrder);
                FakeRunner runner(report);
                if (at_start) {
                    runner.interrupt_at_start = at;
                } else {
                    runner.interrupt_at_wait = static_cast<int>(at);
                }
                EXPECT_THROW(run_plan(plan, identity(4), report, runner, slots),
                             platform::Interrupted);
                EXPECT_EQ(runner.passed_on, 1);
                EXPECT_EQ(runner.ended_all, 0);
                // Nothing under way is left: every started folder ended.
                EXPECT_EQ(plan.under_way(), 0u);
                const std::size_t started = runner.started.size();
                if (at_start) {
                    // Nothing starts after the interrupting entry: with at = 1, entries 0 and 1
                    // have started, which makes 2.
                    EXPECT_EQ(started, std::min<std::size_t>(at + 1, 4));
                }
                // Checks for 1 to 4 starts in one comparison: the type is unsigned, so 0 - 1 wraps
                // to a huge number and fails.
                EXPECT_LT(started - 1, 4u);
                // Without this the next round would begin with the interrupt still raised.
                platform::clear_interrupt();
            }
        }
    }
}

TEST_F(InterruptTest, TheThirdInterruptEndsEverythingUnderWay) {
    RunReport report = report_for(kNames);
    Plan plan({{}, {}, {}, {}}, kOrder);
    FakeRunner runner(report);
    runner.interrupt_at_start = 1;
    platform::raise_interrupt_for_test(true);  // before the run: not counted by it
    platform::clear_interrupt();
    struct ThreeAtOnce : FakeRunner {
        using FakeRunner::FakeRunner;
        void start(std::size_t entry, std::size_t folder) override {
            // The base class records the start first, so entry 1 is already under way when the
            // three interrupts arrive.
            FakeRunner::start(entry, folder);
            if (entry == 1)
                for (int i = 0; i < 3; ++i) platform::raise_interrupt_for_test(true);
        }
    } thrice(report);
    EXPECT_THROW(run_plan(plan, identity(4), report, thrice, 2), platform::Interrupted);
    // The first two interrupts are passed on to the folders; the third calls end_all() instead.
    EXPECT_EQ(thrice.passed_on, 2);
    EXPECT_EQ(thrice.ended_all, 1);
}

// Holds each entry of `hold` the first time its turn ends, and gives the scripted looks at
// the answer (nothing: not typed yet), noting what it does in the runner's events.
class FakeQuestion : public HeldQuestion {
  public:
    FakeQuestion(FakeRunner& runner, std::set<std::size_t> hold,
                 std::deque<std::optional<bool>> looks)
        : runner_(runner), hold_(std::move(hold)), looks_(std::move(looks)) {}

    bool held(std::size_t entry) const override {
        return hold_.count(entry) > 0 && settled_.count(entry) == 0;
    }
    void ask(const std::vector<std::size_t>& entries) override {
        std::string event = "ask";
        for (const std::size_t entry : entries) event += " " + std::to_string(entry);
        runner_.events.push_back(event);
    }
    int input() const override { return -1; }
    void wait() override {
        runner_.events.push_back("wait");
        if (looks_.empty()) platform::raise_interrupt_for_test(true);  // no answer would come
    }
    std::optional<bool> answer() override {
        if (looks_.empty()) return std::nullopt;
        const std::optional<bool> look = looks_.front();
        looks_.pop_front();
        if (look) runner_.events.push_back(*look ? "yes" : "no");
        return look;
    }
    void abandon() override { runner_.events.push_back("abandon"); }
    void settle(std::size_t entry, Settled how, FolderRecord& record) override {
        settled_.insert(entry);
        if (how == Settled::kDeclined) record.result = FolderResult::kSkipped;
        if (how == Settled::kDropped) {
            record.result = FolderResult::kNotRun;
            runner_.events.push_back("drop " + std::to_string(entry));
        }
    }

  private:
    FakeRunner& runner_;
    std::set<std::size_t> hold_;
    std::deque<std::optional<bool>> looks_;
    std::set<std::size_t> settled_;
};

// network(0) <- apps/web(1) <- apps/api(2); dns(3) needs network only.
const std::vector<std::vector<std::size_t>> kHeldWaits = {{}, {0}, {1}, {0}};

struct HeldRow {
    const char* name;
    std::size_t slots;
    std::set<std::size_t> hold;
    std::deque<std::optional<bool>> looks;
    std::vector<std::string> events;
};

const HeldRow kHeldRows[] = {
    // apps/web is asked about while dns runs (aside, at one slot), and the answer is
    // looked for beside dns's end; apps/api waits for apps/web's second turn.
    {"one_slot_yes",
     1,
     {1},
     {std::nullopt, true},
     {"s0", "e0", "s1", "e1", "hold", "ask 1", "s3*", "e3", "wait", "yes", "out", "s1", "e1", "s2",
      "e2"}},
    {"two_slots_yes",
     2,
     {1},
     {std::nullopt, true},
     {"s0", "e0", "s1", "s3", "e1", "hold", "ask 1", "e3", "wait", "yes", "out", "s1", "e1", "s2",
      "e2"}},
    // The answer before dns ended: apps/web's second turn starts beside dns.
    {"answered_at_once",
     2,
     {1},
     {true},
     {"s0", "e0", "s1", "s3", "e1", "hold", "ask 1", "e3", "yes", "out", "s1", "e1", "s2", "e2"}},
    // A folder held while the question is on screen is asked about once it is answered; an
    // agreed folder starts again before anything new.
    {"one_after_another",
     2,
     {1, 3},
     {std::nullopt, true, true},
     {"s0",   "e0",    "s1",  "s3", "e1",  "hold", "ask 1", "e3", "wait", "yes", "out",
      "hold", "ask 3", "s1*", "e1", "yes", "out",  "s3",    "s2", "e3",   "e2"}},
};

class HeldEntries : public testing::TestWithParam<HeldRow> {};

TEST_P(HeldEntries, AskWhileTheRestGoesOnAndStartAgainOnYes) {
    const HeldRow& row = GetParam();
    RunReport report = report_for(kNames);
    Plan plan(kHeldWaits, kOrder);
    FakeRunner runner(report);
    FakeQuestion question(runner, row.hold, row.looks);
    EXPECT_TRUE(run_plan(plan, identity(4), report, runner, row.slots, &question));
    EXPECT_EQ(runner.events, row.events);
    EXPECT_TRUE(plan.done());
}

INSTANTIATE_TEST_SUITE_P(Scheduler, HeldEntries, testing::ValuesIn(kHeldRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Scheduler, ADeclinedHeldFolderKeepsBackWhatNeedsItAndTheRestGoesOn) {
    for (const std::size_t slots : {1u, 2u}) {
        RunReport report = report_for(kNames);
        Plan plan(kHeldWaits, kOrder);
        FakeRunner runner(report);
        FakeQuestion question(runner, {1}, {std::nullopt, false});
        CapturedLog log;
        EXPECT_TRUE(run_plan(plan, identity(4), report, runner, slots, &question));
        EXPECT_EQ(runner.started, (std::vector<std::size_t>{0, 1, 3}));
        EXPECT_EQ(report.folders[1].result, FolderResult::kSkipped);
        EXPECT_EQ(result_text(report.folders[2]), "not run: needs apps/web, which was declined");
        EXPECT_EQ(report.folders[3].result, FolderResult::kSucceeded);
    }
}

// Ctrl-C while the question waits and dns runs: passed on once, dns waited for, the held
// folder never started again, and nothing new starts.
TEST_F(InterruptTest, AnInterruptAtTheQuestionDropsTheHeldFoldersAndWaitsForTheRest) {
    for (const std::size_t slots : {1u, 2u}) {
        RunReport report = report_for(kNames);
        Plan plan(kHeldWaits, kOrder);
        FakeRunner runner(report);
        runner.interrupt_at_wait = 2;  // network ended, then apps/web (held); dns runs
        FakeQuestion question(runner, {1}, {});
        CapturedLog log;
        EXPECT_THROW(run_plan(plan, identity(4), report, runner, slots, &question),
                     platform::Interrupted);
        EXPECT_EQ(runner.passed_on, 1);
        EXPECT_EQ(runner.started, (std::vector<std::size_t>{0, 1, 3}));
        const std::vector<std::string> tail(runner.events.end() - 4, runner.events.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"abandon", "out", "drop 1", "e3"}));
        EXPECT_EQ(report.folders[1].result, FolderResult::kNotRun);
        EXPECT_EQ(plan.under_way(), 0u);
        platform::clear_interrupt();
    }
}

// 2,000 folders in a chain, each needing the one before, selected in the worst order: linear
// work, so this takes milliseconds (the closure-rescanning scheduler took seconds).
TEST(Scheduler, LongChainsRunInOrder) {
    constexpr std::size_t kCount = 2000;
    for (const std::size_t slots : {1u, 4u}) {
        std::vector<std::vector<std::size_t>> waits(kCount);
        std::vector<std::size_t> order;
        for (std::size_t e = 0; e < kCount; ++e) {
            // Entry e is folder kCount-1-e; folder f needs folder f-1.
            if (e + 1 < kCount) waits[e].push_back(e + 1);
            // The order comes out as 1999, 1998, ... 0. Entry 1999 needs nothing and entry 0 needs
            // entry 1, so the run goes from the last entry to the first.
            order.push_back(kCount - 1 - e);
        }
        RunReport report;
        report.folders.resize(kCount);
        Plan plan(waits, order);
        FakeRunner runner(report);
        runner.results[kCount / 2] = FolderResult::kFailed;
        // Keeps the messages about kept-back entries out of the test output. It is destroyed at
        // the end of each round, before the next capture begins.
        CapturedLog log;
        EXPECT_FALSE(run_plan(plan, identity(kCount), report, runner, slots));
        // The entries that were kept back count as finished, although they did not start.
        EXPECT_TRUE(plan.done());
        // Entries 1999 down to 1000 start, which is 1000 of them. Entry 1000 fails, and 999 down
        // to 0 are kept back.
        ASSERT_EQ(runner.started.size(), kCount / 2);
        EXPECT_EQ(runner.started.front(), kCount - 1);
        EXPECT_EQ(runner.started.back(), kCount / 2);
        EXPECT_EQ(report.folders[0].result, FolderResult::kNotRun);
        // The chain leaves one entry ready at a time, so extra slots stay empty.
        EXPECT_EQ(runner.most_at_once, 1u);
    }
}

}  // namespace
