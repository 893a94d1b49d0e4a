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
// taken for one of Terraform's options; one that is listed is used as it is. The run's colour
// choice reaches both commands.
TEST_F(WorkspaceSteps, ListsThenMakesOnlyWhatIsMissingInTheRunsStyle) {
    struct Case {
        const char* listed;  // what `terraform workspace list` prints
        Lines last_command;  // the last command, without the colour flag
        Lines colour_then;   // what follows the colour flag in it
        bool quiet;          // nothing logged: the workspace is there
    };
    const std::vector<Case> cases = {
        {"* default\n", {"terraform", "workspace", "new"}, {"--", "-state=x"}, false},
        {"  default\n* -state=x\n", {"terraform", "workspace", "list"}, {}, true},
    };
    for (const Case& c : cases) {
        for (const bool no_color : {false, true}) {
            out_ = c.listed;
            TerraformSettings settings;
            settings.style.no_color = no_color;
            const StepOutput step = capture([&] {
                return run_workspace_check(settings, folder_, "-state=x", true, seams()).succeeded;
            });
            EXPECT_TRUE(step.result);
            Lines expected = c.last_command;
            if (no_color) expected.emplace_back("-no-color");
            expected.insert(expected.end(), c.colour_then.begin(), c.colour_then.end());
            EXPECT_EQ(recorded_argv(), expected) << c.listed << " no_color " << no_color;
            if (c.quiet) {
                EXPECT_EQ(step.log, Lines{}) << c.listed;
            }
        }
    }
}

}  // namespace
