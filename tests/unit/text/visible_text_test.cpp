#include "text/visible_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct VisibleCase {
    const char* label;
    std::string text;
    std::string shown;
};

class VisibleText : public testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleText, ControlsAndBrokenBytesBecomeEscapes) {
    EXPECT_EQ(visible_text(GetParam().text), GetParam().shown);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Names, VisibleText,
    testing::Values(VisibleCase{"plain", "envs/prod", "envs/prod"},
                    VisibleCase{"utf8_kept", "caf\xc3\xa9/\xe6\x97\xa5\xf0\x9f\x98\x80",
                                "caf\xc3\xa9/\xe6\x97\xa5\xf0\x9f\x98\x80"},
                    VisibleCase{"backslash_doubled", "a\\nb", "a\\\\nb"},
                    VisibleCase{"line_breaks_and_tab", "a\nb\r\tc", "a\\nb\\r\\tc"},
                    VisibleCase{"terminal_title", "\x1b]0;owned\x07x", "\\x1b]0;owned\\x07x"},
                    VisibleCase{"nul_and_del", "a\0b\x7f"s, "a\\x00b\\x7f"},
                    VisibleCase{"raw_c1_byte",
                                "a\x9b"
                                "2J",
                                "a\\x9b2J"},
                    VisibleCase{"utf8_c1",
                                "a\xc2\x9b"
                                "2J\xc2\x85",
                                "a\\xc2\\x9b2J\\xc2\\x85"},
                    VisibleCase{"first_printable_above_c1", "\xc2\xa0", "\xc2\xa0"},
                    VisibleCase{"invalid_bytes", "bad\xff\xfe", "bad\\xff\\xfe"},
                    VisibleCase{"truncated_sequence", "x\xe6\x97", "x\\xe6\\x97"},
                    VisibleCase{"lead_then_ascii", "\xc3(", "\\xc3("},
                    VisibleCase{"overlong_slash", "\xc0\xaf", "\\xc0\\xaf"},
                    VisibleCase{"overlong_three_bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
                    VisibleCase{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                    VisibleCase{"above_unicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                    VisibleCase{"largest_code_point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"}),
    [](const testing::TestParamInfo<VisibleCase>& param_info) {
        return std::string(param_info.param.label);
    });

TEST(VisibleText, ControlCharactersAndBadBytesAreEscaped) {
    EXPECT_EQ(visible_text("apps/web"), "apps/web");
    EXPECT_EQ(visible_text("caf\xc3\xa9 \xe2\x82\xac"), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(visible_text("a\nb\tc\rd"), "a\\nb\\tc\\rd");
    EXPECT_EQ(visible_text("\x1b]0;x\x07"), "\\x1b]0;x\\x07");
    EXPECT_EQ(visible_text(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(visible_text("\x7f"), "\\x7f");
    EXPECT_EQ(visible_text("\xc2\x9b"
                           "2J"),
              "\\xc2\\x9b2J");  // C1 CSI in UTF-8
    EXPECT_EQ(visible_text("\x9b"
                           "2J \xff \xc3"),
              "\\x9b2J \\xff \\xc3");  // not UTF-8
    EXPECT_EQ(visible_text("back\\slash"), "back\\\\slash");
}

// A format's own escapes come before the rules for controls and bad bytes; what the table
// does not name is escaped as before, and a truncated character matches no entry.
TEST(EscapedText, ACharacterTableComesFirst) {
    constexpr CharacterEscape kTable[] = {{"\xc2\x85", "\\N"}, {"\xe2\x80\xa8", "\\L"}};
    const Escaping escaping{.characters = kTable};
    EXPECT_EQ(escaped_text("a\xc2\x85"
                           "b\xe2\x80\xa8",
                           escaping),
              "a\\Nb\\L");
    EXPECT_EQ(escaped_text("\xc2\x9b \xe2\x80 \n", escaping), "\\xc2\\x9b \\xe2\\x80 \\n");
}

}  // namespace
