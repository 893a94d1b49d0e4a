#include "ui/dialog_colors.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ui::dialog_detail;

TEST(DialogColours, ParsesHexColours) {
    EXPECT_EQ(parse_colour("#88ff88"), (Rgb{136, 255, 136}));
    EXPECT_EQ(parse_colour("#0A0b0C"), (Rgb{10, 11, 12}));
    EXPECT_EQ(parse_colour(""), std::nullopt);
    for (const char* bad : {"88ff88", "#88ff8", "#88ff880", "#88ff8g", "#", "green", "# 8ff88"}) {
        const auto parsed = parse_colour(bad);
        ASSERT_FALSE(parsed.has_value()) << bad;
        EXPECT_EQ(parsed.error().kind, ErrorKind::kInvalid) << bad;
    }
    EXPECT_EQ(parse_colour("lime").error().message, "invalid colour 'lime': expected #rrggbb");
}

TEST(DialogColours, TerminalColourAtEachDepth) {
    struct Case {
        const char* colour;
        ColourDepth depth;
        int expected;
    };
    const std::vector<Case> cases = {
        {"#88ff88", ColourDepth::kDirect, 0x88ff88},
        {"#000000", ColourDepth::kDirect, 0x010000},  // 0 would be the palette's black
        {"#000008", ColourDepth::kDirect, 8},
        {"#88ff88", ColourDepth::kPalette256, 120},
        {"#ffffff", ColourDepth::kPalette256, 231},
        {"#000000", ColourDepth::kPalette256, 16},
        {"#808080", ColourDepth::kPalette256, 244},  // the grey ramp beats the cube
        {"#5f87af", ColourDepth::kPalette256, 67},   // an exact cube entry
        {"#000000", ColourDepth::kBasic, 0},
        {"#ff0000", ColourDepth::kBasic, 1},
        {"#00ff00", ColourDepth::kBasic, 2},
        {"#0000ff", ColourDepth::kBasic, 4},
        {"#ffffff", ColourDepth::kBasic, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminal_colour(**parse_colour(c.colour), c.depth), c.expected)
            << c.colour << " at depth " << static_cast<int>(c.depth);
    }
}

}  // namespace
