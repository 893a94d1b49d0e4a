// Folders side by side (--jobs): whole blocks, the shared resources taken in turn, the
// failure rules and Ctrl-C, in-process with the fake terraform and DNS tool.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "flow/run_flow.hpp"
#include "platform/files/file_system.hpp"
#include "platform/signals/interrupt.hpp"
#include "support/fake_programs.hpp"
#include "support/files.hpp"
#include "support/log_text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "workspace/discovery.hpp"

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

using test_support::kFakeBin;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end == std::string::npos ? end : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return lines;
}

class ConcurrentRun : public testing::Test {
  protected:
    void SetUp() override {
        platform::create_directories(tmp / "rec/dns");
        platform::create_directories(tmp / "barrier");
        for (const char* name : {"alpha", "beta", "gamma", "delta"}) {
            platform::create_directories(tmp / ("repo/" + std::string(name)));
            test_support::write_file(tmp / ("repo/" + std::string(name) + "/main.tf"), "");
        }
        for (const auto& folder : find_terraform_folders(tmp / "repo"))
            names.push_back(folder.name);
    }

    // Runs the selection with `jobs` at once (apply, auto-approve off); false when it threw
    // Interrupted.
    bool run(const std::vector<int>& indexes, int jobs, bool apply = true) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool finished = true;
        try {
            result = run_selection({.folder_indexes = indexes,
                                    .action = apply ? Action::kApply : Action::kPlanOnly,
                                    .jobs = jobs},
                                   tmp / "repo", ui::terminal_dialogs(), report, config);
        } catch (const platform::Interrupted&) {
            finished = false;
        }
        log = test_support::log_lines(testing::internal::GetCapturedStderr());
        out = testing::internal::GetCapturedStdout();
        return finished;
    }

    // The folder whose block each log line belongs to ("" before the first block).
    std::vector<std::string> block_owners() const {
        std::vector<std::string> owners;
        std::string owner;
        for (const auto& line : log) {
            if (line.rfind("INFO - Selected folder: ", 0) == 0) owner = line.substr(24);
            owners.push_back(owner);
        }
        return owners;
    }

    TempDir tmp;
    test_support::FakeProgramsOnPath fakes{tmp / "fakebin", {"terraform"}};
    ScopedEnv record{"FAKE_TF_RECORD", tmp / "rec"};
    ScopedEnv hostrig{"HOSTRIG_PATH", kFakeBin + "/hostrig"};
    ScopedEnv hostrig_dir{"FAKE_HOSTRIG_DIR", tmp / "rec/dns"};
    RunReport report;
    const RunConfig config{};
    std::vector<std::string> names;
    bool result = false;
    std::vector<std::string> log;
    std::string out;
};

TEST_F(ConcurrentRun, AppliesRunSideBySideEachBlockWholeDnsOneAtATime) {
    ScopedEnv barrier{"FAKE_TF_BARRIER", tmp / "barrier"};
    ScopedEnv barrier_count{"FAKE_TF_BARRIER_COUNT", "4"};
    ScopedEnv only_apply{"FAKE_TF_SLEEP_ARGS", "apply -parallelism=10"};
    ScopedEnv dns_works{"FAKE_HOSTRIG_SLEEP", "0.3"};
    ScopedEnv output{"FAKE_TF_STDOUT", "Plan: 1 to add, 0 to change, 0 to destroy.\n"};
    ASSERT_TRUE(run({0, 1, 2, 3}, 4));
    EXPECT_TRUE(result);
    // All four applies were under way at once.
    EXPECT_EQ(lines_of(test_support::read_file(tmp / "rec/barrier")).size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(tmp / "rec/dns/overlap"));
    EXPECT_EQ(lines_of(test_support::read_file(tmp / "rec/dns/calls")).size(), 4u);
    // Each folder's lines form one block: once another folder's block began, none of its
    // lines follow.
    const auto owners = block_owners();
    std::vector<std::string> order;
    for (const auto& owner : owners) {
        if (!owner.empty() && (order.empty() || order.back() != owner)) order.push_back(owner);
    }
    EXPECT_EQ(order.size(), 4u) << testing::PrintToString(log);
    for (const auto& line : log) EXPECT_EQ(line.find("APPLY in progress"), std::string::npos);
    EXPECT_EQ(out.find("APPLY in progress"), std::string::npos);
    for (const FolderRecord& folder : report.folders) {
        EXPECT_EQ(folder.result, FolderResult::kSucceeded) << folder.name;
        EXPECT_EQ(folder.changes, (ChangeCounts{1, 0, 0}));
        EXPECT_EQ(folder.dns_exit_status, 0);
    }
    // Without a terminal: one line as each folder starts and ends.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const auto& l) { return l.ends_with(" finished: succeeded"); }),
              4);
}

TEST_F(ConcurrentRun, TheSameFolderTwiceNeverRunsBesideItself) {
    // Side by side, both plans would find each other's file at the barrier. One after the
    // other, the first waits out its two seconds alone and only the second finds two files.
    ScopedEnv barrier{"FAKE_TF_BARRIER", tmp / "barrier"};
    ScopedEnv barrier_count{"FAKE_TF_BARRIER_COUNT", "2"};
    ScopedEnv barrier_wait{"FAKE_TF_BARRIER_WAIT", "20"};
    ScopedEnv only_plan{"FAKE_TF_SLEEP_ARGS", "plan"};
    ASSERT_TRUE(run({0, 0}, 2, false));
    EXPECT_TRUE(result);
    EXPECT_EQ(lines_of(test_support::read_file(tmp / "rec/barrier")).size(), 1u);
    EXPECT_EQ(report.folders[0].result, FolderResult::kSucceeded);
    EXPECT_EQ(report.folders[1].result, FolderResult::kSucceeded);
}

TEST_F(ConcurrentRun, AFailedPreparationStartsNoNewFolderButLetsRunningOnesFinish) {
    // The first folder's plan fails; the second is already under way and finishes; the
    // third and fourth never start.
    ScopedEnv barrier{"FAKE_TF_BARRIER", tmp / "barrier"};
    ScopedEnv barrier_count{"FAKE_TF_BARRIER_COUNT", "2"};
    ScopedEnv only_plan{"FAKE_TF_SLEEP_ARGS", "plan"};
    ScopedEnv failing_plan{"FAKE_TF_EXIT_plan", "1"};
    ASSERT_TRUE(run({0, 1, 2, 3}, 2));
    EXPECT_FALSE(result);
    EXPECT_EQ(report.folders[0].result, FolderResult::kFailed);
    EXPECT_EQ(report.folders[0].failed_step, "plan");
    EXPECT_EQ(report.folders[1].result, FolderResult::kFailed);
    EXPECT_EQ(report.folders[2].result, FolderResult::kNotRun);
    EXPECT_EQ(report.folders[3].result, FolderResult::kNotRun);
    const auto calls = lines_of(test_support::read_file(tmp / "rec/calls"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "terraform plan"), 2);
}

// As one at a time: the order is kept, and nothing after the invalid entry starts.
TEST_F(ConcurrentRun, AnInvalidIndexStopsTheRunAtItsTurn) {
    ASSERT_TRUE(run({0, 9, 1}, 2));
    EXPECT_FALSE(result);
    EXPECT_NE(std::find(log.begin(), log.end(), "ERROR - Invalid folder selection"), log.end());
    EXPECT_EQ(report.folders[0].result, FolderResult::kSucceeded);
    EXPECT_EQ(report.folders[2].result, FolderResult::kNotRun);
}

TEST_F(ConcurrentRun, InterruptFromAnotherProcessReachesEveryTerraformExactlyOnce) {
    platform::install_interrupt_handler();
    platform::clear_interrupt();
    ScopedEnv barrier{"FAKE_TF_BARRIER", tmp / "barrier"};
    ScopedEnv barrier_count{"FAKE_TF_BARRIER_COUNT", "3"};
    ScopedEnv only_apply{"FAKE_TF_SLEEP_ARGS", "apply -parallelism=10"};
    ScopedEnv long_apply{"FAKE_TF_SLEEP", "60"};
    std::thread operator_sends_sigint([&] {
        // Once all three applies have passed the barrier and sleep, interrupt us.
        for (int i = 0; i < 600; ++i) {
            if (lines_of(test_support::read_file(tmp / "rec/barrier")).size() == 3) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(getpid(), SIGINT);
    });
    EXPECT_FALSE(run({0, 1, 2, 3}, 3));
    operator_sends_sigint.join();
    platform::clear_interrupt();
    auto pids = lines_of(test_support::read_file(tmp / "rec/sigint_pids"));
    EXPECT_EQ(pids.size(), 3u);
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(std::unique(pids.begin(), pids.end()), pids.end()) << "a Terraform got two";
    int cancelled = 0;
    for (const FolderRecord& folder : report.folders) {
        cancelled += folder.result == FolderResult::kCancelled;
    }
    EXPECT_EQ(cancelled, 3);
    EXPECT_EQ(report.folders[3].result, FolderResult::kNotRun);
    // Each interrupted folder's block was written with what it had.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const auto& l) { return l == "INFO - Running terraform apply..."; }),
              3);
}

}  // namespace
