// Apply and destroy against a scripted Terraform and a clock of the test's (no process starts):
// argument vectors, what standard input receives, the progress line and its clearing,
// durations, failures.
#include "steps/apply_destroy.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "steps/preparation_steps.hpp"
#include "steps/terraform_command.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_command_runner.hpp"
#include "support/scripted_terraform.hpp"
#include "support/step_fixture.hpp"

namespace {

using namespace step_test;
using Lines = std::vector<std::string>;

// Returns to the line start, overwrites 50 columns with spaces and returns again. A progress line
// such as "APPLY in progress... 0.0s" takes 25 columns, so nothing of it stays visible under the
// output that follows.
const std::string kClear = "\r" + std::string(50, ' ') + "\r";

class ApplyDestroy : public ScriptedTerraformTest {
  protected:
    // The rewritten progress line is a terminal's; these tests read it from a captured output.
    StepSeams terminal() { return seams(true); }
};

// Everything written after the line-clearing sequence, which must appear exactly once.
std::string after_clearing(const std::string& out) {
    // The search finds the first clearing, so ticks written before it are dropped from the
    // returned text, while a tick written after it stays in and makes the caller's comparison
    // fail.
    const auto at = out.find(kClear);
    EXPECT_NE(at, std::string::npos)
        << "no line-clearing sequence in " << testing::PrintToString(out);
    // GoogleTest's ASSERT macros need a function returning void, so the missing sequence is
    // recorded above and the function leaves here, before substr could be called with npos.
    if (at == std::string::npos) return out;
    // Starting one character further also catches a second clearing that shares its first carriage
    // return with the end of the first one.
    EXPECT_EQ(out.find(kClear, at + 1), std::string::npos) << "cleared twice";
    return out.substr(at + kClear.size());
}

TEST_F(ApplyDestroy, ApplyDefaultsAnswerYesAndReportDurationThenOutput) {
    out_ = "Apply complete! Resources: 1 added.\n";
    err_ = "not shown\n";
    const StepOutput step = capture([&] {
        return run_apply(kPlainRun, folder_, std::nullopt, false, kDefaultParallelism, {},
                         terminal())
            .succeeded;
    });
    EXPECT_TRUE(step.result);
    EXPECT_EQ(recorded_argv(), (Lines{"terraform", "apply", "-parallelism=10"}));
    EXPECT_EQ(last_call().stdin_text, "yes\n");
    EXPECT_EQ(last_call().cwd, fs::canonical(folder_).string());
    ASSERT_EQ(step.log.size(), 3u);
    EXPECT_EQ(step.log[0], "INFO - Running terraform apply...");
    EXPECT_TRUE(std::regex_match(
        step.log[1],
        std::regex(R"(INFO - Terraform apply completed successfully in \d+\.\d\d seconds)")))
        << step.log[1];
    EXPECT_EQ(step.log[2], "INFO - Apply output:");
    EXPECT_EQ(after_clearing(step.out), "Apply complete! Resources: 1 added.\n\n");
    // Before the clearing, only the ticker: none, one or (on a slow machine) more ticks.
    const std::string before = step.out.substr(0, step.out.find(kClear));
    EXPECT_TRUE(std::regex_match(before, std::regex(R"((\rAPPLY in progress\.\.\. \d+\.\ds)*)")))
        << testing::PrintToString(before);
}

TEST_F(ApplyDestroy, ApplyWithAutoApproveParallelismAndVarsFileReadsNothingOfTheOperators) {
    write_file(fs::path(folder_) / "prod.tfvars", "");
    const StepOutput step = capture([&] {
        return run_apply(kPlainRun, folder_, "prod.tfvars", true, "abc", {}, terminal()).succeeded;
    });
    EXPECT_TRUE(step.result);
    EXPECT_EQ(recorded_argv(), (Lines{"terraform", "apply", "-parallelism=abc", "-auto-approve",
                                      "-var-file", "prod.tfvars"}));
    // Auto-approved, Terraform's standard input is the operator's, as for any command.
    EXPECT_EQ(last_call().stdin_text, std::nullopt) << "nothing fed in its place";
    EXPECT_EQ(after_clearing(step.out), "\n") << "empty output: an empty line";
}

// Terraform takes 0.3 s by the step's clock, and no process runs: the ticker was pausing (at
// most one line written, before or after the command's 0.3 s, as its thread was scheduled)
// and its stop ends that pause at once, so the duration is Terraform's own, not rounded up to
// the ticker's second. Nothing of the ticker shows after the clearing.
TEST(ApplyWithSeams, ShortApplyReportsItsOwnTimeAndTheTickerStaysQuietAfterwards) {
    test_support::FakeClock clock;
    test_support::FakeCommandRunner terraform(
        [&](const std::vector<std::string>&, const platform::CommandOptions&) {
            clock.advance(0.3);
            return test_support::command_result(0, "done\n");
        });
    const StepOutput step = capture([&] {
        return run_apply(kPlainRun, ".", std::nullopt, false, kDefaultParallelism, {},
                         {.commands = &terraform, .clock = &clock, .terminal_output = true})
            .succeeded;
    });
    EXPECT_TRUE(step.result);
    EXPECT_EQ(terraform.commands, (std::vector<Lines>{{"terraform", "apply", "-parallelism=10"}}));
    EXPECT_EQ(terraform.stdin_texts, (Lines{"yes\n"}));
    ASSERT_GE(step.log.size(), 2u);
    EXPECT_EQ(step.log[1], "INFO - Terraform apply completed successfully in 0.30 seconds");
    EXPECT_TRUE(std::regex_match(step.out.substr(0, step.out.find(kClear)),
                                 std::regex(R"((\rAPPLY in progress\.\.\. 0\.[03]s)?)")))
        << testing::PrintToString(step.out);
    EXPECT_EQ(after_clearing(step.out), "done\n\n");
}

// Not a terminal (a file, a pipe, nohup.out): one line at the start and one at the end, no
// carriage return, whether Terraform succeeds or fails; the ticker writes nothing between.
TEST(ApplyWithSeams, OutputThatIsNoTerminalGetsAStartAndAnEndLine) {
    for (const int status : {0, 1}) {
        test_support::FakeClock clock;
        test_support::FakeCommandRunner terraform(
            [&](const std::vector<std::string>&, const platform::CommandOptions&) {
                clock.advance(2.5);  // past two of the ticker's seconds
                return test_support::command_result(status, "done\n", "Error: no\n");
            });
        const StepOutput step = capture([&] {
            return run_apply(kPlainRun, ".", std::nullopt, false, kDefaultParallelism, {},
                             {.commands = &terraform, .clock = &clock, .terminal_output = false})
                .succeeded;
        });
        EXPECT_EQ(step.result, status == 0);
        const std::string lines = "APPLY in progress...\nAPPLY ended after 2.5s\n";
        EXPECT_EQ(step.out.substr(0, lines.size()), lines) << testing::PrintToString(step.out);
        EXPECT_EQ(step.out.find('\r'), std::string::npos) << testing::PrintToString(step.out);
        EXPECT_EQ(clock.pauses_taken(), 0) << "no ticker ran";
    }
}

// Destroy's duration by the same clock; a command that cannot be found is the step's failure
// in its own words, with no process started.
TEST(ApplyWithSeams, DestroyTimesItsCommandAndAMissingTerraformFailsIt) {
    test_support::FakeClock clock;
    test_support::FakeCommandRunner terraform(
        [&](const std::vector<std::string>&, const platform::CommandOptions&) {
            clock.advance(62.5);
            return test_support::command_result(0, "gone\n");
        });
    const StepOutput destroyed = capture([&] {
        return run_destroy(kPlainRun, ".", std::nullopt, true, {},
                           {.commands = &terraform, .clock = &clock})
            .succeeded;
    });
    EXPECT_TRUE(destroyed.result);
    EXPECT_EQ(terraform.commands, (std::vector<Lines>{{"terraform", "destroy", "-auto-approve"}}));
    EXPECT_EQ(terraform.stdin_texts, (Lines{"<inherited>"}));
    ASSERT_GE(destroyed.log.size(), 2u);
    EXPECT_EQ(destroyed.log[1], "INFO - Terraform destroy completed successfully in 1m 2s");

    test_support::FakeCommandRunner missing(
        [](const std::vector<std::string>& argv,
           const platform::CommandOptions&) -> platform::CommandResult {
            throw platform::CommandNotFound(argv.front());
        });
    const StepOutput failed = capture([&] {
        return run_destroy(kPlainRun, ".", std::nullopt, true, {},
                           {.commands = &missing, .clock = &clock})
            .succeeded;
    });
    EXPECT_FALSE(failed.result);
    ASSERT_FALSE(failed.log.empty());
    EXPECT_EQ(failed.log.back().rfind("ERROR - Error running terraform destroy: ", 0), 0u)
        << failed.log.back();
}

TEST_F(ApplyDestroy, ApplyFailureClearsTheLineAndCarriesStderr) {
    exit_ = 1;
    out_ = "not shown\n";
    err_ = "Error: Invalid parallelism value\n";
    const StepOutput step = capture([&] {
        return run_apply(kPlainRun, folder_, std::nullopt, false, "many", {}, terminal()).succeeded;
    });
    EXPECT_FALSE(step.result);
    EXPECT_EQ(step.log,
              (Lines{"INFO - Running terraform apply...",
                     "ERROR - Terraform apply failed: Error: Invalid parallelism value\n"}));
    EXPECT_EQ(after_clearing(step.out), "");
    EXPECT_EQ(recorded_argv(), (Lines{"terraform", "apply", "-parallelism=many"}));
}

TEST_F(ApplyDestroy, ApplyWithoutTerraformClearsTheLineAndSaysWhy) {
    missing_ = true;
    const StepOutput step = capture([&] {
        return run_apply(kPlainRun, folder_, std::nullopt, false, kDefaultParallelism, {},
                         terminal())
            .succeeded;
    });
    EXPECT_FALSE(step.result);
    EXPECT_EQ(step.log, (Lines{"INFO - Running terraform apply...",
                               "ERROR - Error running terraform apply: Command not found: "
                               "'terraform' is not on PATH"}));
    EXPECT_EQ(after_clearing(step.out), "");
}

TEST_F(ApplyDestroy, DestroyAnswersYesShowsNoProgressAndReportsDuration) {
    out_ = "Destroy complete! Resources: 1 destroyed.\n";
    const StepOutput step = capture([&] {
        return run_destroy(kPlainRun, folder_, std::nullopt, false, {}, seams()).succeeded;
    });
    EXPECT_TRUE(step.result);
    EXPECT_EQ(recorded_argv(), (Lines{"terraform", "destroy"}));
    EXPECT_EQ(last_call().stdin_text, "yes\n");
    EXPECT_EQ(last_call().cwd, fs::canonical(folder_).string());
    ASSERT_EQ(step.log.size(), 3u);
    EXPECT_EQ(step.log[0], "INFO - Running terraform destroy...");
    EXPECT_TRUE(std::regex_match(
        step.log[1],
        std::regex(R"(INFO - Terraform destroy completed successfully in \d+\.\d\d seconds)")))
        << step.log[1];
    EXPECT_EQ(step.log[2], "INFO - Destroy output:");
    EXPECT_EQ(step.out, "Destroy complete! Resources: 1 destroyed.\n\n");
}

TEST_F(ApplyDestroy, DestroyWithAutoApproveAndFailure) {
    const StepOutput ok =
        capture([&] { return run_destroy(kPlainRun, folder_, "", true, {}, seams()).succeeded; });
    EXPECT_TRUE(ok.result);
    EXPECT_EQ(recorded_argv(), (Lines{"terraform", "destroy", "-auto-approve"}));
    EXPECT_EQ(last_call().stdin_text, std::nullopt) << "the operator's standard input";
    EXPECT_EQ(ok.out, "\n");

    exit_ = 1;
    err_ = "Error: resource is protected\n";
    const StepOutput failed = capture([&] {
        return run_destroy(kPlainRun, folder_, std::nullopt, false, {}, seams()).succeeded;
    });
    EXPECT_FALSE(failed.result);
    EXPECT_EQ(failed.log,
              (Lines{"INFO - Running terraform destroy...",
                     "ERROR - Terraform destroy failed: Error: resource is protected\n"}));
    EXPECT_EQ(failed.out, "");
}

// A folder that cannot be entered: only the step's catch-all line, Terraform not started,
// and (apply only) the line-clearing sequence before it.
struct UnusableFolderCase {
    // Selects the call in run() and also names the test case.
    const char* step;
    // The step's own lead-in, up to and including the colon and space before the shared "cannot
    // enter directory" text.
    const char* prefix;
};

class UnusableFolder : public ApplyDestroy, public testing::WithParamInterface<UnusableFolderCase> {
  protected:
    bool run(const std::string& folder) { return run_named_step(GetParam().step, folder, seams()); }
};

TEST_P(UnusableFolder, OnlyTheCatchAllLine) {
    write_file(scratch_ / "a-file", "");
    for (const std::string& folder : {scratch_ / "no-such-folder", scratch_ / "a-file"}) {
        const std::string before = current_dir();
        const StepOutput step = capture([&] { return run(folder); });
        EXPECT_FALSE(step.result);
        ASSERT_EQ(step.log.size(), 1u) << folder;
        EXPECT_EQ(step.log[0].rfind(std::string("ERROR - ") + GetParam().prefix +
                                        "cannot enter directory '" + folder + "': ",
                                    0),
                  0u)
            << step.log[0];
        EXPECT_EQ(step.out, "") << "not started: no progress line";
        EXPECT_EQ(current_dir(), before);
    }
    EXPECT_FALSE(terraform_ran());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UnusableFolder,
    testing::Values(UnusableFolderCase{"validate", "Error validating Terraform files: "},
                    UnusableFolderCase{"init", "Error running terraform init: "},
                    UnusableFolderCase{"plan", "Error running terraform plan: "},
                    UnusableFolderCase{"apply", "Error running terraform apply: "},
                    UnusableFolderCase{"destroy", "Error running terraform destroy: "}),
    [](const auto& param_info) { return std::string(param_info.param.step); });

}  // namespace
