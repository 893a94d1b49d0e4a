// An interrupt while a step's terraform runs: the step says nothing, the child gets exactly
// one SIGINT and is waited for, the ticker stops, the current directory stays, and Interrupted
// reaches the caller. These run the fake terraform on PATH: what they test (the signal a child
// receives, its wait, its process group) only a process shows.
#include <gtest/gtest.h>

#include <regex>

#include "steps/apply_destroy.hpp"
#include "steps/preparation_steps.hpp"
#include "steps/terraform_command.hpp"
#include "support/step_fixture.hpp"

namespace {

using namespace step_test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr const char* kStopping =
    "INFO - Stopping: waiting for Terraform to finish its current operation and release its "
    "lock (a third Ctrl-C kills it)";

struct InterruptCase {
    const char* step;
    Lines log;  // what the step logged before the interrupt
};

class StepInterrupt : public FakeTerraformTest, public testing::WithParamInterface<InterruptCase> {
  protected:
    bool run(const std::string& folder) { return run_named_step(GetParam().step, folder); }
    InterruptHandling interrupts_;
};

TEST_P(StepInterrupt, PassesToTheCallerQuietly) {
    // Terraform, once at work, interrupts us itself: the signal comes to our process alone,
    // so one SIGINT is passed on to it. Were it lost, the fake would work its 30 s and
    // record nothing.
    env_.set("FAKE_TF_SLEEP", "30");
    env_.set("FAKE_TF_INTERRUPT_PARENT", "1");
    const ScopedCwd here(scratch_.path());
    const std::string before = current_dir();
    const StepOutput step = capture([&] {
        return run("stack");  // relative: taken from our current directory
    });

    EXPECT_TRUE(step.interrupted);
    // The step says nothing of its own; the interrupt is answered at once.
    Lines expected = GetParam().log;
    expected.emplace_back(kStopping);
    EXPECT_EQ(step.log, expected);
    EXPECT_EQ(current_dir(), before);
    EXPECT_EQ(read_lines(fs::path(record_dir()) / "sigint"), Lines{"INT"})
        << "terraform gets exactly one SIGINT";
    if (std::string(GetParam().step) == "apply") {
        // Not a terminal: the start line, and the end line at the interrupt. That a stopped
        // ticker writes nothing more, even one left running, is
        // TickerThread.NoWriteAfterStopEvenWhenDetached.
        EXPECT_TRUE(std::regex_match(
            step.out, std::regex(R"(APPLY in progress\.\.\.\nAPPLY ended after \d+\.\ds\n)")))
            << testing::PrintToString(step.out);
    } else {
        EXPECT_EQ(step.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepInterrupt,
    testing::Values(InterruptCase{"version", {}},
                    InterruptCase{"validate",
                                  {"INFO - Found Terraform file: main.tf",
                                   "INFO - Validating Terraform configuration..."}},
                    InterruptCase{"init", {"INFO - Running terraform init..."}},
                    InterruptCase{"plan", {"INFO - Running terraform plan..."}},
                    InterruptCase{"apply", {"INFO - Running terraform apply..."}},
                    InterruptCase{"destroy", {"INFO - Running terraform destroy..."}}),
    [](const auto& param_info) { return std::string(param_info.param.step); });

}  // namespace
