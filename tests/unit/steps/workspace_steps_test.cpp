// The workspace check's Terraform commands: what they ask Terraform for, against a scripted
// Terraform (no process starts).
#include "steps/workspace_steps.hpp"

#include <gtest/gtest.h>

#include "support/scripted_terraform.hpp"
#include "support/step_fixture.hpp"

namespace {

using namespace step_test;
using Lines = std::vector<std::string>;

class WorkspaceSteps : public ScriptedTerraformTest {};

// A missing workspace is made. Its name goes after "--", so one that starts with '-' is never
// taken for one of Terraform's options; the run's colour choice reaches these commands too.
TEST_F(WorkspaceSteps, MakesTheNamedWorkspaceInTheRunsStyle) {
    out_ = "* default\n";
    for (const bool no_color : {false, true}) {
        TerraformSettings settings;
        settings.style.no_color = no_color;
        const StepOutput step = capture([&] {
            return run_workspace_check(settings, folder_, "-state=x", true, seams()).succeeded;
        });
        EXPECT_TRUE(step.result);
        const Lines colour = no_color ? Lines{"-no-color"} : Lines{};
        Lines expected{"terraform", "workspace", "new"};
        expected.insert(expected.end(), colour.begin(), colour.end());
        expected.insert(expected.end(), {"--", "-state=x"});
        EXPECT_EQ(recorded_argv(), expected) << "no_color " << no_color;
    }
}

TEST_F(WorkspaceSteps, ListsInTheRunsStyleAndMakesNothingThatIsListed) {
    out_ = "  default\n* -state=x\n";
    for (const bool no_color : {false, true}) {
        TerraformSettings settings;
        settings.style.no_color = no_color;
        const StepOutput step = capture([&] {
            return run_workspace_check(settings, folder_, "-state=x", true, seams()).succeeded;
        });
        EXPECT_TRUE(step.result);
        EXPECT_EQ(step.log, Lines{});
        Lines expected{"terraform", "workspace", "list"};
        if (no_color) expected.emplace_back("-no-color");
        EXPECT_EQ(recorded_argv(), expected) << "no_color " << no_color;
    }
}

}  // namespace
