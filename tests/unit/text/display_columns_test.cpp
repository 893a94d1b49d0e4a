// Display columns (wcwidth) for the board and the summary.

#include "text/display_columns.hpp"

#include <gtest/gtest.h>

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
                         [](const auto& param_info) { return std::string(param_info.param.name); });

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

}  // namespace
