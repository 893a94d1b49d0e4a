#include "text/strings.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Trim, BlanksGoFromBothEndsOnly) {
    EXPECT_EQ(trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim(" \n\t"), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim_start(" \t a b \r\n"), "a b \r\n");
    EXPECT_EQ(trim_start(" \t", " \t"), "");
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

TEST(Headline, WordsFirstOnlyWhereTheFirstLineHasNone) {
    const std::string framed =
        "\x1b[31m\u2577\x1b[0m\x1b[0m\n\x1b[31m\u2502\x1b[0m \x1b[1mError: Bad\x1b[0m\n\u2575\n";
    EXPECT_EQ(first_line_with_words(framed), "Error: Bad");
    EXPECT_EQ(with_headline(framed), "Error: Bad\n" + framed);
    const struct {
        const char* text;
        const char* shown;
    } unchanged[] = {
        {"Error: plain\n", "Error: plain\n"},
        {"", ""},
        {"\u2577\n\u2575\n", "\u2577\n\u2575\n"},  // no words anywhere
        {"Warning: first\n\u2577\nError: x\n", "Warning: first\n\u2577\nError: x\n"},
    };
    for (const auto& row : unchanged) EXPECT_EQ(with_headline(row.text), row.shown) << row.text;
}

}  // namespace
