// The preparation steps against a scripted Terraform (no process starts): argument vectors,
// working directory, messages and their order, faults. The few that test what only a real
// process shows run the fake terraform on PATH.
#include "steps/preparation_steps.hpp"

#include <gtest/gtest.h>

#include "steps/apply_destroy.hpp"
#include "steps/preparation_steps.hpp"
#include "steps/terraform_command.hpp"
#include "support/scripted_terraform.hpp"
#include "support/step_fixture.hpp"

namespace {

using namespace step_test;
using Lines = std::vector<std::string>;

// Tests set out_, err_, exit_ or missing_ to script Terraform's answer, then read what was asked
// through recorded_argv(), last_call() or calls_. A scripted value stays until the test changes
// it, so a second run in one test starts from the first run's script.
class PreparationSteps : public ScriptedTerraformTest {};
// A start failure of a program found on PATH, and output through real pipes and files: only
// a process shows them.
class PreparationStepsInAProcess : public FakeTerraformTest {};

TEST_F(PreparationSteps, VersionCheckLogsTrimmedMultiLineOutputInOneMessage) {
    // The leading blank line and indent and the trailing line breaks are trimmed; the inner line
    // break stays, so one record spans two lines.
    out_ = "\n  Terraform v1.9.0\non linux_amd64\n\n";
    err_ = "a warning nobody sees\n";
    const StepOutput step =
        capture([&] { return run_version_check(kPlainRun, seams()).succeeded; });
    EXPECT_TRUE(step.result);
    EXPECT_EQ(step.log, Lines{"INFO - Terraform version: Terraform v1.9.0\non linux_amd64"});
    EXPECT_EQ(step.out, "");
    EXPECT_EQ(recorded_argv(), (Lines{"terraform", "--version"}));
    // This step is given no folder, so it runs in the process's own directory.
    EXPECT_EQ(last_call().cwd, fs::canonical(current_dir()).string());
}

TEST_F(PreparationSteps, VersionCheckWithEmptyOutput) {
    const StepOutput step =
        capture([&] { return run_version_check(kPlainRun, seams()).succeeded; });
    EXPECT_TRUE(step.result);
    // The exit status alone decides success: with no version text the message just ends after the
    // colon and space.
    EXPECT_EQ(step.log, Lines{"INFO - Terraform version: "});
}

TEST_F(PreparationSteps, VersionCheckFailsAlikeForExitStatusAndMissingProgram) {
    // First a run that exits with 1, then no program at all. Both give the same record, and the
    // stderr text is not part of it.
    exit_ = 1;
    err_ = "broken install\n";
    const StepOutput failed =
        capture([&] { return run_version_check(kPlainRun, seams()).succeeded; });
    EXPECT_FALSE(failed.result);
    EXPECT_EQ(failed.log, Lines{"ERROR - Terraform is not installed or not in PATH"});

    missing_ = true;
    const StepOutput missing =
        capture([&] { return run_version_check(kPlainRun, seams()).succeeded; });
    EXPECT_FALSE(missing.result);
    EXPECT_EQ(missing.log, Lines{"ERROR - Terraform is not installed or not in PATH"});
}

TEST_F(PreparationStepsInAProcess, VersionCheckLeavesOtherStartFailuresToTheCaller) {
    // Found on PATH but not executable: neither "not found" nor a failed run.
    write_file(scratch_ / "bin/terraform", "#!/bin/sh\n");
    // With no execute bit set for anyone, even root cannot start the file, so the test does not
    // depend on who runs it.
    fs::permissions(scratch_ / "bin/terraform", fs::perms::owner_read | fs::perms::owner_write);
    // PATH holds this one directory, so no other terraform can be found further along it.
    env_.set("PATH", scratch_ / "bin");
    // capture() is given only the succeeded flag elsewhere; here the whole outcome is needed, so
    // logging is set up and stderr captured by hand.
    platform::setup_logging();
    testing::internal::CaptureStderr();
    const StepOutcome outcome = run_version_check(kPlainRun);
    // The step logs nothing itself: the fault travels only in folder_failure.
    EXPECT_EQ(log_records(testing::internal::GetCapturedStderr()), Lines{});
    EXPECT_FALSE(outcome.succeeded);
    ASSERT_TRUE(outcome.folder_failure.has_value()) << "left to the caller's guard";
    EXPECT_EQ(*outcome.folder_failure, "cannot start 'terraform': '" +
                                           std::string(scratch_ / "bin/terraform") +
                                           "' is not executable");
}

TEST_F(PreparationSteps, ValidationListsStandardFilesInFixedOrderAndHidesOutput) {
    // Created in reverse order; "main.tf" is a directory, which counts.
    write_file(fs::path(folder_) / "outputs.tf", "");
    write_file(fs::path(folder_) / "variables.tf", "");
    // The folder starts with main.tf as a file, which has to go before a directory can take its
    // name.
    fs::remove(fs::path(folder_) / "main.tf");
    fs::create_directory(fs::path(folder_) / "main.tf");
    out_ = "Initializing...\n";
    err_ = "Warning: deprecated\n";
    const StepOutput step =
        capture([&] { return run_validation(kPlainRun, folder_, {}, seams()).succeeded; });
    EXPECT_TRUE(step.result);
    EXPECT_EQ(step.log, (Lines{"INFO - Found Terraform file: main.tf",
                               "INFO - Found Terraform file: variables.tf",
                               "INFO - Found Terraform file: outputs.tf",
                               "INFO - Validating Terraform configuration...",
                               "INFO - Terraform configuration validation passed"}));
    EXPECT_EQ(step.out, "");
    // Validation is an init that leaves the backend alone, not a run of "terraform validate".
    EXPECT_EQ(recorded_argv(), (Lines{"terraform", "init", "-backend=false"}));
    EXPECT_EQ(last_call().cwd, fs::canonical(folder_).string());
}

TEST_F(PreparationSteps, ValidationWithOnlyOutputsFileStillRuns) {
    // After the rename outputs.tf is the only standard file: one of the three is enough, and
    // main.tf is not required.
    fs::rename(fs::path(folder_) / "main.tf", fs::path(folder_) / "outputs.tf");
    const StepOutput step =
        capture([&] { return run_validation(kPlainRun, folder_, {}, seams()).succeeded; });
    EXPECT_TRUE(step.result);
    EXPECT_EQ(step.log, (Lines{"INFO - Found Terraform file: outputs.tf",
                               "INFO - Validating Terraform configuration...",
                               "INFO - Terraform configuration validation passed"}));
}

TEST_F(PreparationSteps, ValidationWithoutStandardFilesRunsNothing) {
    // network.tf is a name Terraform would load, but not one of the three looked for, so it does
    // not count.
    fs::rename(fs::path(folder_) / "main.tf", fs::path(folder_) / "network.tf");
    fs::create_symlink("missing-target.tf", fs::path(folder_) / "variables.tf");  // broken
    const StepOutput step =
        capture([&] { return run_validation(kPlainRun, folder_, {}, seams()).succeeded; });
    EXPECT_FALSE(step.result);
    EXPECT_EQ(step.log, Lines{"WARNING - No Terraform configuration files found in this folder"});
    // The warning ends the step before any Terraform call is made.
    EXPECT_FALSE(terraform_ran());
}

TEST_F(PreparationSteps, ValidationFailureCarriesStderrUnaltered) {
    exit_ = 1;
    out_ = "not shown\n";
    err_ = "Error: bad block\n  on main.tf line 3\n";
    const StepOutput step =
        capture([&] { return run_validation(kPlainRun, folder_, {}, seams()).succeeded; });
    EXPECT_FALSE(step.result);
    // The final line break of stderr stays in the record, whereas the version check trims the
    // output it logs.
    EXPECT_EQ(step.log.back(),
              "ERROR - Terraform validation failed: Error: bad block\n  on main.tf line 3\n");
    EXPECT_EQ(step.out, "");
}

TEST_F(PreparationSteps, ValidationWithoutTerraformOnPath) {
    // The version check has one message for both faults; here a missing program is worded
    // differently from a run that failed.
    missing_ = true;
    const StepOutput step =
        capture([&] { return run_validation(kPlainRun, folder_, {}, seams()).succeeded; });
    EXPECT_FALSE(step.result);
    EXPECT_EQ(step.log.back(),
              "ERROR - Error validating Terraform files: Command not found: 'terraform' is not "
              "on PATH");
}

TEST_F(PreparationSteps, InitSucceedsQuietlyAndFailsWithStderr) {
    out_ = "Terraform has been successfully initialized!\n";
    const StepOutput ok =
        capture([&] { return run_init(kPlainRun, folder_, {}, {}, false, seams()).succeeded; });
    EXPECT_TRUE(ok.result);
    EXPECT_EQ(ok.log, (Lines{"INFO - Running terraform init...",
                             "INFO - Terraform init completed successfully"}));
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(recorded_argv(), (Lines{"terraform", "init"}));
    EXPECT_EQ(last_call().cwd, fs::canonical(folder_).string());

    // out_ still holds the success text of the first run, so this also shows that a failing init
    // does not log its stdout.
    exit_ = 1;
    err_ = "Error: Failed to query available provider packages\n";
    const StepOutput failed =
        capture([&] { return run_init(kPlainRun, folder_, {}, {}, false, seams()).succeeded; });
    EXPECT_FALSE(failed.result);
    EXPECT_EQ(failed.log,
              (Lines{"INFO - Running terraform init...",
                     "ERROR - Terraform init failed: Error: Failed to query available provider "
                     "packages\n"}));

    // exit_ is still 1, which is the status the message gives.
    err_.clear();  // an empty stderr: what is known instead
    const StepOutput silent =
        capture([&] { return run_init(kPlainRun, folder_, {}, {}, false, seams()).succeeded; });
    EXPECT_EQ(silent.log.back(),
              "ERROR - Terraform init failed: exit status 1, nothing on standard error");
}

TEST_F(PreparationSteps, CapturedStepsRunWithoutPromptsUnlessTheOperatorSaysOtherwise) {
    // Runs the five steps and returns the TF_INPUT each call saw. The calls are cleared first, or
    // the second round would list the first round's as well. The steps are chained with &&, so one
    // that fails before the last leaves the list short and the comparison shows it.
    const auto run_all_steps = [&] {
        calls_.clear();
        capture([&] {
            return run_validation(kPlainRun, folder_, {}, seams()).succeeded &&
                   run_init(kPlainRun, folder_, {}, {}, false, seams()).succeeded &&
                   run_plan(kPlainRun, folder_, std::nullopt, {}, seams()).succeeded &&
                   run_apply(kPlainRun, folder_, std::nullopt, true, kDefaultParallelism, {},
                             seams())
                       .succeeded &&
                   run_destroy(kPlainRun, folder_, std::nullopt, true, {}, seams()).succeeded;
        });
        return tf_inputs();
    };
    // Unset explicitly, so that a value from the environment the tests run in cannot decide the
    // result.
    env_.unset("TF_INPUT");
    // Apply and destroy get their input from us: "yes", or nothing at all.
    EXPECT_EQ(run_all_steps(),
              (Lines{"init 0", "init 0", "plan 0", "apply unset", "destroy unset"}));
    // The operator's value reaches all five calls as it is, replacing the 0 of the captured steps
    // and the unset state of apply and destroy.
    env_.set("TF_INPUT", "1");
    EXPECT_EQ(run_all_steps(), (Lines{"init 1", "init 1", "plan 1", "apply 1", "destroy 1"}));
}

TEST_F(PreparationSteps, PlanPrintsOutputOnceFollowedByOneLineBreak) {
    out_ = "Plan: 1 to add, 0 to change, 0 to destroy.\n";
    err_ = "not shown\n";
    const StepOutput step =
        capture([&] { return run_plan(kPlainRun, folder_, std::nullopt, {}, seams()).succeeded; });
    EXPECT_TRUE(step.result);
    EXPECT_EQ(step.log,
              (Lines{"INFO - Running terraform plan...",
                     "INFO - Terraform plan completed successfully", "INFO - Plan output:"}));
    // Terraform's own line break plus the one the step adds. With empty output only the added one
    // is left, as the second run shows.
    EXPECT_EQ(step.out, "Plan: 1 to add, 0 to change, 0 to destroy.\n\n");
    EXPECT_EQ(recorded_argv(), (Lines{"terraform", "plan"}));
    EXPECT_EQ(last_call().cwd, fs::canonical(folder_).string());
    // The operator's standard input, as for any command: Terraform has no terminal to stop on.
    EXPECT_EQ(last_call().stdin_text, std::nullopt) << "nothing fed in its place";

    out_.clear();
    const StepOutput empty =
        capture([&] { return run_plan(kPlainRun, folder_, std::nullopt, {}, seams()).succeeded; });
    EXPECT_EQ(empty.log.back(), "INFO - Plan output:");
    EXPECT_EQ(empty.out, "\n");
}

TEST_F(PreparationSteps, PlanFailureShowsStderrNotStdout) {
    exit_ = 1;
    out_ = "partial plan\n";
    err_ = "Error: Reference to undeclared input variable\n";
    const StepOutput step =
        capture([&] { return run_plan(kPlainRun, folder_, std::nullopt, {}, seams()).succeeded; });
    EXPECT_FALSE(step.result);
    EXPECT_EQ(step.log, (Lines{"INFO - Running terraform plan...",
                               "ERROR - Terraform plan failed: Error: Reference to undeclared "
                               "input variable\n"}));
    // The partial plan on stdout is dropped, not printed beside the error.
    EXPECT_EQ(step.out, "");
}

// The variables file is looked up relative to the folder and passed exactly as given.
struct VarsCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // std::nullopt when no file is given; "<absolute>" is a marker the test replaces with a real
    // path.
    std::optional<std::string> vars_file;
    // Whether -var-file is expected on the command line.
    bool passed;
};

class PlanVarsFile : public PreparationSteps, public testing::WithParamInterface<VarsCase> {};

TEST_P(PlanVarsFile, AdmittedOnlyWhenItExistsInTheFolder) {
    write_file(fs::path(folder_) / "env/dev.tfvars", "");
    fs::create_directories(fs::path(folder_) / "vars.d");
    fs::create_symlink("nowhere.tfvars", fs::path(folder_) / "broken.tfvars");
    write_file(scratch_ / "only-here.tfvars", "");  // in our current directory, not the folder
    // From here only-here.tfvars does exist relative to the process. A lookup against the current
    // directory instead of the folder would pass the flag and fail that case.
    const ScopedCwd here(scratch_.path());
    std::optional<std::string> vars_file = GetParam().vars_file;
    // The parameter table cannot hold this path, because the folder is known only once the fixture
    // has made it.
    if (vars_file == "<absolute>") vars_file = fs::path(folder_) / "env/dev.tfvars";

    const StepOutput step =
        capture([&] { return run_plan(kPlainRun, folder_, vars_file, {}, seams()).succeeded; });
    // A variables file that is not admitted is no fault: the plan runs without it.
    EXPECT_TRUE(step.result);
    Lines expected{"terraform", "plan"};
    // The argument is compared as given, so "./env/dev.tfvars" must keep its "./". Each case
    // marked as passed has a value, which makes the dereference valid.
    if (GetParam().passed) expected.insert(expected.end(), {"-var-file", *vars_file});
    EXPECT_EQ(recorded_argv(), expected);
    // The three records of any successful plan: running, completed, and the heading of the output.
    EXPECT_EQ(step.log.size(), 3u) << "nothing is said about the variables file";
}

// Existence is all that counts, so a directory is admitted, while a link to a missing target is
// not. An empty name and an absent one both leave the flag out.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanVarsFile,
    testing::Values(VarsCase{"relative_in_folder", "env/dev.tfvars", true},
                    VarsCase{"dot_relative_in_folder", "./env/dev.tfvars", true},
                    VarsCase{"absolute", "<absolute>", true},
                    VarsCase{"directory_counts", "vars.d", true},
                    VarsCase{"only_in_current_dir", "only-here.tfvars", false},
                    VarsCase{"broken_link", "broken.tfvars", false},
                    VarsCase{"missing", "nope.tfvars", false}, VarsCase{"empty", "", false},
                    VarsCase{"absent", std::nullopt, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PreparationSteps, RelativeFolderKeepsItsMeaningForEveryStepInTurn) {
    // "stack" has a meaning only from scratch_. A step that moved the process into the folder and
    // stayed there would make the next step look for "stack" inside it.
    const ScopedCwd here(scratch_.path());
    const std::string before = current_dir();
    EXPECT_TRUE(
        capture([&] { return run_validation(kPlainRun, "stack", {}, seams()).succeeded; }).result);
    EXPECT_EQ(current_dir(), before);
    EXPECT_TRUE(capture([&] {
                    return run_init(kPlainRun, "stack", {}, {}, false, seams()).succeeded;
                }).result);
    EXPECT_EQ(current_dir(), before);
    // The plan is made to fail, so that the current directory is checked after a failed step too.
    exit_ = 1;
    EXPECT_FALSE(capture([&] {
                     return run_plan(kPlainRun, "stack", std::nullopt, {}, seams()).succeeded;
                 }).result);
    EXPECT_EQ(current_dir(), before);
    // Terraform itself still ran inside the folder each time: the directory belongs to the call,
    // not to this process.
    for (const TerraformCall& call : calls_) EXPECT_EQ(call.cwd, fs::canonical(folder_).string());
    EXPECT_EQ(call_lines(),
              (Lines{"terraform init -backend=false", "terraform init", "terraform plan"}));
}

// Hundreds of megabytes on stdout while stderr fills too: captured whole, no deadlock,
// written once and unchanged.
TEST_F(PreparationStepsInAProcess, LargePlanOutputIsCapturedWholeAndWrittenUnchanged) {
    // 48 MiB and 8 MiB, far more than a pipe holds, so the child blocks if either stream is left
    // unread while the other is drained.
    constexpr std::size_t kOut = 48u << 20;
    constexpr std::size_t kErr = 8u << 20;
    std::string pattern;
    // Numbered lines make each stretch of the text different, so a lost, repeated or swapped block
    // shows in the comparison; a constant fill would hide it.
    for (int i = 0; pattern.size() < kOut; ++i)
        pattern += "  + resource line " + std::to_string(i) + "\n";
    // The last line added may run past the limit; cutting it gives exactly kOut bytes, which the
    // size check below relies on.
    pattern.resize(kOut);
    write_file(scratch_ / "big.out", pattern);
    write_file(scratch_ / "big.err", std::string(kErr, 'e'));
    env_.set("FAKE_TF_STDOUT_FILE", scratch_ / "big.out");
    env_.set("FAKE_TF_STDERR_FILE", scratch_ / "big.err");
    // No seams are passed, so the step starts the fake terraform found on PATH, which gets its two
    // outputs from the files named above.
    const StepOutput step =
        capture([&] { return run_plan(kPlainRun, folder_, std::nullopt).succeeded; });
    EXPECT_TRUE(step.result);
    // One byte more than Terraform wrote: the line break the step adds. The assertion stops the
    // test here if the size is wrong, before the content is looked at.
    ASSERT_EQ(step.out.size(), kOut + 1);
    // Compared to a plain truth value, so that a mismatch does not print both texts of 48 MiB.
    EXPECT_TRUE(step.out.compare(0, kOut, pattern) == 0);
    EXPECT_EQ(step.out.back(), '\n');
}

}  // namespace
