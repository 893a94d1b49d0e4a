// Terraform's output as shown for review.

#include "steps/review_text.hpp"

#include <gtest/gtest.h>

namespace {

// The name becomes part of the test's name, so it must be unique and limited to letters, digits
// and underscores.
struct ReviewCase {
    const char* name;
    std::string output;
    std::string shown;
};

class ReviewedOutput : public testing::TestWithParam<ReviewCase> {};

// Each case runs through both the one-call function and the incremental filter, which must agree
// byte for byte.
TEST_P(ReviewedOutput, KeepsColourLineBreaksAndTabsOnly) {
    EXPECT_EQ(review_text(GetParam().output), GetParam().shown);
    // Fed a byte at a time: a sequence cut between pieces is judged whole.
    ReviewText filter;
    std::string shown;
    for (const char c : GetParam().output) filter.feed(std::string_view(&c, 1), shown);
    // A sequence still open when the input ends, like the escape in "end\x1b", can only be settled
    // here.
    filter.finish(shown);
    EXPECT_EQ(shown, GetParam().shown);
}

// Only sequences ending in "m" pass as colour. In the broken UTF-8 case, "\xe2\x94" lacks its
// third byte, so both bytes are spelled out while the "x" after them stays.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ReviewedOutput,
    testing::Values(
        ReviewCase{"Colour", "\x1b[1mPlan:\x1b[0m 1 to add\n\x1b[32m+\x1b[0m\tx\n",
                   "\x1b[1mPlan:\x1b[0m 1 to add\n\x1b[32m+\x1b[0m\tx\n"},
        ReviewCase{"EraseAndHomeShowVisibly", "\x1b[2J\x1b[3J\x1b[Hfake",
                   "\\x1b[2J\\x1b[3J\\x1b[Hfake"},
        ReviewCase{"CursorUpAndTitle", "a\x1b[1A\x1b]0;t\x07\r", "a\\x1b[1A\\x1b]0;t\\x07\\r"},
        ReviewCase{"LoneEscapeAtTheEnd", "end\x1b", "end\\x1b"},
        ReviewCase{"OverlongColourIsNoColour", "\x1b[" + std::string(40, '1') + "m",
                   "\\x1b[" + std::string(40, '1') + "m"},
        ReviewCase{"Utf8KeptC1AndBrokenBytesShown", "\u2502 ok \u00e9\xc2\x9b[2J\xe2\x94x\xff",
                   "\u2502 ok \u00e9\\xc2\\x9b[2J\\xe2\\x94x\\xff"},
        ReviewCase{"BackslashesAsTheyAre", "C:\\dir \\x1b", "C:\\dir \\x1b"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
