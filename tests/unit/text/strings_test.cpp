/*
 * Checks four text helpers on literal inputs: trimming, joining, quoting for a shell and stripping
 * colour codes, with empty and cut-off input among the cases.
 */
#include "text/strings.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Trim, BlanksGoFromBothEndsOnly) {
    EXPECT_EQ(trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim(" \n\t"), "");
    EXPECT_EQ(trim(""), "");
}

TEST(Join, SeparatorOnlyBetweenParts) {
    EXPECT_EQ(join({}, ", "), "");
    EXPECT_EQ(join({"a"}, ", "), "a");
    EXPECT_EQ(join({"a", "", "c"}, ", "), "a, , c");
}

TEST(ShellWord, QuotedOnlyWhereAShellWouldReadItOtherwise) {
    EXPECT_EQ(shell_word("apps/web-1.tf"), "apps/web-1.tf");
    EXPECT_EQ(shell_word(""), "''");
    EXPECT_EQ(shell_word("my dir"), "'my dir'");
    // A single quote cannot stand inside single quotes, so the run closes, \' gives the quote
    // itself and a new run opens; the quoted $HOME stays unexpanded.
    EXPECT_EQ(shell_word("it's $HOME"), "'it'\\''s $HOME'");
}

TEST(ColourCodes, AreRemovedAndTheRestKept) {
    EXPECT_EQ(without_colour_codes("\x1b[1m\x1b[31mError: \x1b[0mlock \u2502 x\x1b[0m"),
              "Error: lock \u2502 x");
    EXPECT_EQ(without_colour_codes("cut \x1b["), "cut ");
}

TEST(ColourCodes, ALoneEscapeGoesTooSoItCannotHideAMatch) {
    EXPECT_EQ(without_colour_codes(" \x1b Plan:"), "  Plan:");
}

}  // namespace
