/*
 * Checks how the two option flags, the NO_COLOR variable and the kind of output together decide on
 * colour. One table holds the inputs and the expected answer, and a single loop asks once per row
 * and prints that row's inputs on a mismatch.
 */
#include "platform/terminal/colour_choice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.hpp"

namespace {

TEST(ColourChoice, OnlyATerminalGetsColourUnlessForcedAndNoColorWins) {
    struct Case {
        bool no_color;
        bool force_color;
        // nullopt means the variable is not set at all, which the table keeps apart from set but
        // empty.
        std::optional<std::string> no_color_env;
        bool terminal;
        bool coloured;
    };
    const Case cases[] = {
        {false, false, std::nullopt, true, true},
        {false, false, std::nullopt, false, false},  // a file or a pipe: plain
        {false, false, "1", true, false},
        {false, false, "", true, true},  // an empty NO_COLOR asks for nothing
        {true, false, std::nullopt, true, false},
        {false, true, std::nullopt, false, true},  // forced into a file
        {false, true, "1", false, true},           // the option outweighs the environment
        {true, true, std::nullopt, true, false},   // --no-color outweighs it
    };
    for (const Case& c : cases) {
        // The call below is not passed the variable, so it has to be in place first.
        const test_support::ScopedEnv env("NO_COLOR", c.no_color_env);
        EXPECT_EQ(platform::colour_on_standard_output(
                      {.no_color = c.no_color, .force_color = c.force_color}, c.terminal),
                  c.coloured)
            << "no_color " << c.no_color << ", force " << c.force_color << ", NO_COLOR "
            << c.no_color_env.value_or("(unset)") << ", terminal " << c.terminal;
    }
}

}  // namespace
