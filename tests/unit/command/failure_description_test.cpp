// What a failed command's message says when its standard error says nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include "command/step_runner.hpp"

namespace {

// exit_status is negative when a signal ended the command: -SIGKILL has to read as "signal 9
// (Killed)". The text fields are views, so what they point to must outlive the tests.
struct DescriptionCase {
    const char* name;
    std::string_view stderr_text;
    int exit_status;
    std::string_view stdout_text;
    std::string_view expected;
};

class FailureDescription : public testing::TestWithParam<DescriptionCase> {};

// A standard error with more than white space comes back unchanged, final newline included;
// otherwise the status is described, followed by the end of standard output if there is any.
TEST_P(FailureDescription, IsNeverEmpty) {
    platform::CommandResult result;
    result.stderr_text = GetParam().stderr_text;
    result.exit_status = GetParam().exit_status;
    result.stdout_text = GetParam().stdout_text;
    EXPECT_EQ(failure_description(result), GetParam().expected);
}

std::string many_lines() {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}
// Kept at namespace scope because the case below holds only a view of it.
const std::string kManyLines = many_lines();

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureDescription,
    testing::Values(
        DescriptionCase{"stderr_as_it_is", "Error: x\n", 1, "out\n", "Error: x\n"},
        DescriptionCase{"silent", "", 1, "", "exit status 1, nothing on standard error"},
        DescriptionCase{"blank_stderr_is_silent", " \n", 3, "",
                        "exit status 3, nothing on standard error"},
        DescriptionCase{"signal", "", -SIGKILL, "",
                        "ended by signal 9 (Killed), nothing on standard error"},
        // The last ten lines, colour codes out and control bytes made visible.
        DescriptionCase{"last_lines_of_output", "", 1, kManyLines,
                        "exit status 1, nothing on standard error; the last lines of standard "
                        "output:\nline 21\nline 22\nline 23\nline 24\nline 25\nline 26\nline "
                        "27\nline 28\nline 29\nline 30\n"},
        DescriptionCase{"escaped_output", "", 2, "\x1b[31mbad\x1b[0m \x07\n",
                        "exit status 2, nothing on standard error; the last lines of standard "
                        "output:\nbad \\x07\n"}),
    [](const testing::TestParamInfo<DescriptionCase>& param_info) {
        // GoogleTest wants these names unique and made of letters, digits and underscores, which
        // limits what a case can be called.
        return std::string(param_info.param.name);
    });

}  // namespace
