// The steps against the real terraform, offline: the built-in terraform_data resource and a
// local-exec provisioner need no provider download and no network.
#include <gtest/gtest.h>

#include <regex>

#include "steps/apply_destroy.hpp"
#include "steps/plan_json.hpp"
#include "steps/preparation_steps.hpp"
#include "steps/reviewed_plan.hpp"
#include "steps/terraform_command.hpp"
#include "support/step_fixture.hpp"

namespace {

using namespace step_test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Walks PATH one entry at a time and stops at the first directory holding a terraform this process
// may execute. For "/a:/b" the first colon is at 2, so "/a" is tried and "/b" remains; that has no
// colon, so it is taken whole and the loop ends.
bool terraform_on_path() {
    const char* path = getenv("PATH");
    // A string_view must not be built from a null pointer, so an unset PATH becomes an empty one
    // and the loop never runs.
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        if (!dir.empty() && access((dir + "/terraform").c_str(), X_OK) == 0) return true;
        // The npos case is what ends the loop: npos + 1 wraps to 0, and the last entry would be
        // tried forever.
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

// "exec": terraform stops a provisioner by killing its shell; a sleep left running beside it
// would hold on to inherited descriptors after the test.
constexpr std::string_view kMain = R"(resource "terraform_data" "server" {
  input = var.name
  provisioner "local-exec" {
    command = "exec sleep ${var.pause}"
  }
}
)";
// Both variables have defaults because some runs pass no variables file and TF_INPUT=0 rules out
// asking for a value.
constexpr std::string_view kVariables = R"(variable "name" {
  type    = string
  default = "from-default"
}
variable "pause" {
  type    = number
  default = 0
}
)";
// The only output of the stack; reading the saved plan must list exactly this name among the
// changed outputs.
constexpr std::string_view kOutputs = R"(output "name" {
  value = terraform_data.server.output
}
)";

// Gives each test a new stack in its own temporary directory, with no state yet, so a first plan
// finds everything still to be created.
class RealTerraform : public testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running. TearDown still runs,
        // and resetting the empty stdin_ is then harmless.
        if (!terraform_on_path()) GTEST_SKIP() << "SKIPPED: terraform is not installed";
        // Writing to a pipe whose reader has gone then fails with EPIPE instead of killing the
        // test process.
        signal(SIGPIPE, SIG_IGN);
        // These make Terraform's behaviour predictable: no hints about which command to run next,
        // no version check over the network, and no prompts.
        env_.set("TF_IN_AUTOMATION", "1");
        env_.set("CHECKPOINT_DISABLE", "1");
        env_.set("TF_INPUT", "0");
        stdin_.emplace("/dev/null");
        folder_ = scratch_ / "stacks/web";
        write_file(fs::path(folder_) / "main.tf", kMain);
        write_file(fs::path(folder_) / "variables.tf", kVariables);
        write_file(fs::path(folder_) / "outputs.tf", kOutputs);
    }
    void TearDown() override { stdin_.reset(); }

    TempDir scratch_;
    ScopedEnv env_;
    std::optional<StdinFromFile> stdin_;
    std::string folder_;
};

// version, validation, init, plan with a variables file, apply with the ticker visible,
// destroy, all from another directory with a relative folder path.
TEST_F(RealTerraform, EveryStepInTurn) {
    // The name differs from the default, so finding "from-vars" later proves that this file was
    // read. The pause keeps apply busy long enough for the ticker to be seen.
    write_file(fs::path(folder_) / "env/dev.tfvars", "name = \"from-vars\"\npause = 3\n");
    // From here the stack folder is relative to the scratch directory, while "env/dev.tfvars" is
    // relative to the stack folder.
    const ScopedCwd here(scratch_.path());
    const std::string before = current_dir();
    const std::string folder = "stacks/web";

    const StepOutput version = capture([&] { return run_version_check(kPlainRun).succeeded; });
    ASSERT_TRUE(version.result);
    ASSERT_EQ(version.log.size(), 1u);
    EXPECT_TRUE(std::regex_search(version.log[0],
                                  std::regex(R"(^INFO - Terraform version: Terraform v\d+\.)")))
        << version.log[0];

    // Validation can pass before init because terraform_data is built in and no provider has to be
    // installed first.
    const StepOutput validation =
        capture([&] { return run_validation(kPlainRun, folder).succeeded; });
    EXPECT_TRUE(validation.result);
    EXPECT_EQ(validation.log, (Lines{"INFO - Found Terraform file: main.tf",
                                     "INFO - Found Terraform file: variables.tf",
                                     "INFO - Found Terraform file: outputs.tf",
                                     "INFO - Validating Terraform configuration...",
                                     "INFO - Terraform configuration validation passed"}));

    const StepOutput init = capture([&] { return run_init(kPlainRun, folder).succeeded; });
    EXPECT_TRUE(init.result);
    EXPECT_EQ(init.log, (Lines{"INFO - Running terraform init...",
                               "INFO - Terraform init completed successfully"}));

    // Nothing has been applied yet, so the single resource is counted as one to add. The heading
    // is the last log entry; Terraform's own text is looked for in the captured output.
    const StepOutput plan =
        capture([&] { return run_plan(kPlainRun, folder, "env/dev.tfvars").succeeded; });
    EXPECT_TRUE(plan.result);
    EXPECT_EQ(plan.log.back(), "INFO - Plan output:");
    EXPECT_NE(plan.out.find("from-vars"), std::string::npos) << plan.out;
    EXPECT_NE(plan.out.find("1 to add"), std::string::npos) << plan.out;

    // The captured output is no terminal, so terminal_output is set explicitly to get the progress
    // line.
    const StepOutput apply = capture([&] {
        return run_apply(kPlainRun, folder, "env/dev.tfvars", false, kDefaultParallelism, {},
                         {.terminal_output = true})
            .succeeded;
    });
    EXPECT_TRUE(apply.result);
    ASSERT_EQ(apply.log.size(), 3u);
    // The provisioner sleeps 3 s, so a shorter time would mean apply did not wait for it: 3.05 and
    // 12.40 match, 2.99 does not.
    EXPECT_TRUE(std::regex_match(apply.log[1],
                                 std::regex(R"(INFO - Terraform apply completed successfully in )"
                                            R"(([3-9]|\d{2,})\.\d\d seconds)")))
        << apply.log[1];
    // Return, 50 blanks, return: this overwrites the progress line and leaves the cursor at its
    // start. Its position divides the output into ticks before it and Terraform's text after it.
    const std::string clear = "\r" + std::string(50, ' ') + "\r";
    const auto cleared = apply.out.find(clear);
    ASSERT_NE(cleared, std::string::npos);
    const std::string progress = apply.out.substr(0, cleared);
    // The whole stretch must consist of ticks, each starting with a carriage return, such as
    // "\rAPPLY in progress... 1.0s". Any other text mixed in fails the match.
    EXPECT_TRUE(std::regex_match(progress, std::regex(R"((\rAPPLY in progress\.\.\. \d+\.\ds)+)")))
        << testing::PrintToString(progress);
    expect_ticks_a_second_apart(progress_ticks(progress), 3);  // the apply pauses 3 s
    // The search starts at the clearing sequence, so a summary printed while the ticker was still
    // running would not count.
    EXPECT_NE(apply.out.find("Apply complete!", cleared), std::string::npos) << apply.out;
    // No backend is configured, so Terraform keeps its state in this file in the stack folder.
    EXPECT_NE(read_file(fs::path(folder_) / "terraform.tfstate").find("from-vars"),
              std::string::npos);

    // Destroy gets no variables file and works on what the apply above left in the state, so it
    // has to come after it.
    const StepOutput destroy =
        capture([&] { return run_destroy(kPlainRun, folder, std::nullopt, false).succeeded; });
    EXPECT_TRUE(destroy.result);
    EXPECT_EQ(destroy.log[2], "INFO - Destroy output:");
    EXPECT_NE(destroy.out.find("Destroy complete!"), std::string::npos) << destroy.out;
    EXPECT_EQ(destroy.out.find('\r'), std::string::npos) << "destroy shows no progress";

    EXPECT_EQ(current_dir(), before);
}

// The renamed files still end in .tf and Terraform would load them, yet validation goes by the
// standard names and stops with a warning. Restoring main.tf gets past that check, so the second
// half reaches Terraform's own errors.
TEST_F(RealTerraform, ValidationNeedsAStandardFileAndReportsTerraformsErrors) {
    fs::rename(fs::path(folder_) / "main.tf", fs::path(folder_) / "server.tf");
    fs::rename(fs::path(folder_) / "variables.tf", fs::path(folder_) / "inputs.tf");
    fs::rename(fs::path(folder_) / "outputs.tf", fs::path(folder_) / "results.tf");
    const StepOutput unnamed =
        capture([&] { return run_validation(kPlainRun, folder_).succeeded; });
    EXPECT_FALSE(unnamed.result);
    EXPECT_EQ(unnamed.log,
              Lines{"WARNING - No Terraform configuration files found in this folder"});

    // Broken twice over: a resource block needs two labels, and the brace is never closed.
    write_file(fs::path(folder_) / "main.tf", "resource \"terraform_data\" {\n");
    const StepOutput broken = capture([&] { return run_validation(kPlainRun, folder_).succeeded; });
    EXPECT_FALSE(broken.result);
    ASSERT_FALSE(broken.log.empty());
    // rfind with position 0 tries only the very start, so a result of 0 means the entry begins
    // with this prefix.
    EXPECT_EQ(broken.log.back().rfind("ERROR - Terraform validation failed: ", 0), 0u);
    EXPECT_NE(broken.log.back().find("Error"), std::string::npos) << broken.log.back();
}

// A main.tf whose provisioner works 30 s in a child `sleep`, after leaving the file "working",
// and once interrupted takes a second to fail (the fixture says why).
std::string interruptible_main() {
    const std::string script =
        std::string(TFRUNNER_SOURCE_DIR) + "/tests/fixtures/interrupted_sleep.py";
    // Terraform appends the command to the interpreter list, so the script receives "working" and
    // "30" as its arguments. "working" is a relative path, and the test looks for it in the stack
    // folder.
    return "resource \"terraform_data\" \"server\" {\n"
           "  provisioner \"local-exec\" {\n"
           "    interpreter = [\"python3\", \"" +
           script +
           "\", \"working\"]\n"
           "    command     = \"30\"\n"
           "  }\n"
           "}\n";
}

// Ctrl-C while apply holds the state lock: terraform gets one SIGINT, shuts down cleanly and
// releases the lock, so the next plan in that folder runs.
TEST_F(RealTerraform, InterruptedApplyLeavesNoLockBehind) {
    // Declared before sigint and therefore destroyed after it, so the handling outlasts the sender
    // of the signal.
    const InterruptHandling interrupts;
    // Only main.tf is replaced. The resource keeps its address, so the reference in outputs.tf
    // still resolves.
    write_file(fs::path(folder_) / "main.tf", interruptible_main());
    ASSERT_TRUE(capture([&] { return run_init(kPlainRun, folder_).succeeded; }).result);
    const std::string before = current_dir();
    const fs::path lock = fs::path(folder_) / ".terraform.tfstate.lock.info";
    const fs::path working = fs::path(folder_) / "working";
    // Set inside the condition for sending the signal, which is evaluated while run_apply occupies
    // this thread, hence atomic. The assignment is itself part of the condition, so the signal
    // waits until the lock file exists as well.
    std::atomic<bool> locked_when_interrupted{false};

    // Lives outside the lambda so that the sending time can still be read once the apply has
    // returned.
    std::optional<SigintWhen> sigint;
    const StepOutput apply = capture([&] {
        // Once terraform holds the lock and its provisioner is at work.
        sigint.emplace(
            [&] { return fs::exists(working) && (locked_when_interrupted = fs::exists(lock)); });
        return run_apply(kPlainRun, folder_, std::nullopt, true, kDefaultParallelism).succeeded;
    });
    const auto sent_at = sigint->sent_at();
    EXPECT_TRUE(apply.interrupted);
    EXPECT_TRUE(locked_when_interrupted.load()) << "the interrupt came while the lock was held";
    // The provisioner would work for 30 s, so ending within 25 s of the signal shows that apply
    // did not sit it out.
    EXPECT_LT(std::chrono::steady_clock::now() - sent_at, 25s) << "terraform did not stop early";
    // What Terraform wrote follows, its own report of the interrupt among it, the progress
    // line left as it stood.
    EXPECT_EQ(apply.log, (Lines{"INFO - Running terraform apply...",
                                "INFO - Stopping: waiting for Terraform to finish its current "
                                "operation and release its lock (a third Ctrl-C kills it)",
                                "INFO - Terraform apply was interrupted; what Terraform wrote:"}));
    EXPECT_NE(apply.out.find("\nInterrupt received.\n"), std::string::npos) << apply.out;
    // An apply that completes wipes its progress line with this sequence; an interrupted one must
    // not.
    EXPECT_EQ(apply.out.find("\r" + std::string(50, ' ')), std::string::npos) << "not cleared";
    EXPECT_EQ(current_dir(), before);
    EXPECT_FALSE(fs::exists(lock));
    // The interrupt has been dealt with; clearing it keeps it from counting against the plan that
    // follows.
    platform::clear_interrupt();

    const StepOutput plan =
        capture([&] { return run_plan(kPlainRun, folder_, std::nullopt).succeeded; });
    EXPECT_TRUE(plan.result) << testing::PrintToString(plan.log);
}

// A saved plan read through terraform show -json, however Terraform answers: the change set
// of a real plan, and Terraform's own refusal of a file that is no plan.
TEST_F(RealTerraform, ASavedPlanIsReadAsItsJson) {
    const changes::DigestKey key = changes::DigestKey::from_bytes("k");
    ASSERT_TRUE(capture([&] { return run_init(kPlainRun, folder_).succeeded; }).result);
    // Kept outside the lambda because the plan file belongs to this object and must still exist
    // when it is read below.
    std::optional<ReviewedPlan> plan;
    capture([&] {
        plan.emplace(run_saved_plan(kPlainRun, folder_, std::nullopt, false, true));
        return true;
    });
    // The file is checked before it is asked whether it was written, and the assertion guards the
    // dereference below.
    ASSERT_TRUE(plan->file && plan->file->written());

    const auto set = read_saved_plan(kPlainRun, folder_, *plan->file, key);
    ASSERT_TRUE(set.has_value()) << set.error();
    EXPECT_EQ(set->counts.create, 1);
    EXPECT_EQ(set->counts.resources(), 1);
    EXPECT_EQ(set->changed_outputs, std::vector<std::string>{"name"});
    EXPECT_TRUE(set->applyable);
    // Accepts any minor version of format 1, such as "1.2".
    EXPECT_EQ(set->format_version.substr(0, 2), "1.");

    // A properly made plan file whose content alone is wrong, so the refusal can only come from
    // Terraform reading it.
    const SavedPlanFile not_a_plan = SavedPlanFile::make(kPlainRun.run_directory).value();
    write_file(not_a_plan.path(), "not a plan");
    const auto refused = read_saved_plan(kPlainRun, folder_, not_a_plan, key);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().rfind("terraform show -json ended with status 1: ", 0), 0U)
        << refused.error();
}

}  // namespace
