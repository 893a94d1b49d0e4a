// Display columns (wcwidth) for the board and the summary, and Terraform's output as shown for
// review.

#include "terminal_text.hpp"

#include <gtest/gtest.h>

#include "review_text.hpp"

namespace {

struct ColumnsCase {
    const char* name;
    std::string text;
    std::size_t columns;
};

class DisplayColumns : public testing::TestWithParam<ColumnsCase> {};

TEST_P(DisplayColumns, AsTheTerminalShowsThem) {
    EXPECT_EQ(columns(GetParam().text), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(Texts, DisplayColumns,
                         testing::Values(ColumnsCase{"Ascii", "apps/web", 8},
                                         ColumnsCase{"Accented", "caf\u00e9", 4},
                                         ColumnsCase{"CombiningMarkTakesNone", "cafe\u0301", 4},
                                         ColumnsCase{"CjkTakesTwo", "\u30c6\u30b9\u30c8/app", 10},
                                         ColumnsCase{"WideEmoji", "\U0001F680", 2},
                                         ColumnsCase{"NotPrintableCountsAsItsEscape", "a\x01", 5},
                                         ColumnsCase{"Empty", "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayText, WhatIsMeasuredIsWhatShows) {
    // A control character shows as its escape; an unassigned code point too, since wcwidth
    // cannot say how wide the terminal draws it.
    EXPECT_EQ(display_text("a\x1b[2Jb"), "a\\x1b[2Jb");
    EXPECT_EQ(display_text("\U000E0080x"), "\\xf3\\xa0\\x82\\x80x");
    EXPECT_EQ(display_text("\u30c6\u30b9\u30c8"), "\u30c6\u30b9\u30c8");
    EXPECT_EQ(columns(display_text("\U000E0080")), 16u);
}

TEST(CutToColumns, NeverInsideACharacterAndNeverPastTheWidth) {
    const std::string cjk = "\u30c6\u30b9\u30c8";  // six columns
    EXPECT_EQ(cut_to_columns(cjk, 6), cjk);
    EXPECT_EQ(cut_to_columns(cjk, 5), "\u30c6\u30b9");  // a wide character does not half fit
    EXPECT_EQ(cut_to_columns(cjk, 1), "");
    EXPECT_EQ(cut_to_columns("cafe\u0301s", 4), "cafe\u0301");  // the mark stays with its e
    EXPECT_EQ(cut_to_columns("abc", 0), "");
    EXPECT_EQ(columns(cut_to_columns(std::string(30, ' ') + cjk + cjk, 39)), 38u);
}

struct ReviewCase {
    const char* name;
    std::string output;
    std::string shown;
};

class ReviewedOutput : public testing::TestWithParam<ReviewCase> {};

TEST_P(ReviewedOutput, KeepsColourLineBreaksAndTabsOnly) {
    EXPECT_EQ(review_text(GetParam().output), GetParam().shown);
    // Fed a byte at a time: a sequence cut between pieces is judged whole.
    ReviewText filter;
    std::string shown;
    for (const char c : GetParam().output) filter.feed(std::string_view(&c, 1), shown);
    filter.finish(shown);
    EXPECT_EQ(shown, GetParam().shown);
}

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
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
