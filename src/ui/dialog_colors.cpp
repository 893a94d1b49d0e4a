/*
 * Turns "#rrggbb" texts into red, green and blue values, and those values into the number a
 * terminal takes for the colour. Direct colour packs the three channels into the number itself,
 * while the two palette depths measure the colour against fixed entries and take the nearest.
 * Entries of the large palette are computed from their index, and the basic eight come from a
 * table. Nothing is kept between calls.
 */
#include "ui/dialog_colors.hpp"

#include <array>
#include <limits>
#include <string>

namespace ui::dialog_detail {
namespace {

// The -1 for anything but a hex digit lets the caller test both digits of a channel before it
// combines them.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The square root is left out because only the order of distances matters. With channels of 0 to
// 255 the sum is at most 3 * 255 * 255 = 195075, so it fits an int.
int distance(const Rgb& a, const Rgb& b) {
    const int dr = a.red - b.red;
    const int dg = a.green - b.green;
    const int db = a.blue - b.blue;
    return dr * dr + dg * dg + db * db;
}

// The 6x6x6 cube of entries 16..231 uses these channel levels; 232..255 are greys.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// Takes an index of 16 to 255; a lower one would index the level table with a negative number. The
// cube part is read as three base-6 digits, red first: 110 gives 94, whose digits 2, 3, 4 stand
// for {135, 175, 215}. The greys run from 8 at 232 to 238 at 255.
Rgb palette_256_entry(int index) {
    if (index >= 232) {
        const int grey = 8 + 10 * (index - 232);
        return {grey, grey, grey};
    }
    const int cube = index - 16;
    return {kCubeLevels[static_cast<std::size_t>(cube / 36)],
            kCubeLevels[static_cast<std::size_t>(cube / 6 % 6)],
            kCubeLevels[static_cast<std::size_t>(cube % 6)]};
}

// Typical renderings of the eight ANSI colours (black, red, green, yellow, blue, magenta,
// cyan, white), in the order of their numbers.
constexpr std::array<Rgb, 8> kBasicColours = {{{0, 0, 0},
                                               {205, 0, 0},
                                               {0, 205, 0},
                                               {205, 205, 0},
                                               {0, 0, 238},
                                               {205, 0, 205},
                                               {0, 205, 205},
                                               {229, 229, 229}}};

}  // namespace

Expected<std::optional<Rgb>> parse_colour(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto invalid = [&] {
        return error(ErrorKind::kInvalid,
                     "invalid colour '" + std::string(text) + "': expected #rrggbb");
    };
    // The length is settled first, so the fixed positions read below are all inside the text.
    if (text.size() != 7 || text[0] != '#') return invalid();
    int channels[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        // Channel i has its digits at 1 + 2i and 2 + 2i, so green is read from positions 3 and 4;
        // "5f" gives 5 * 16 + 15 = 95.
        const int high = hex_digit(text[1 + 2 * i]);
        const int low = hex_digit(text[2 + 2 * i]);
        if (high < 0 || low < 0) return invalid();
        channels[i] = high * 16 + low;
    }
    return std::optional<Rgb>(Rgb{channels[0], channels[1], channels[2]});
}

// Expects channels of 0 to 255, as parse_colour makes them; larger ones would run into each
// other's bits in the direct-colour number.
int terminal_colour(Rgb colour, ColourDepth depth) {
    switch (depth) {
        case ColourDepth::kDirect: {
            const int value = (colour.red << 16) | (colour.green << 8) | colour.blue;
            // Direct-colour terminal descriptions send numbers below 8 as the operator's
            // palette colours 0..7; one step of red away is the nearest colour sent as RGB.
            return value < 8 ? value + 0x010000 : value;
        }
        case ColourDepth::kPalette256: {
            int best = 16;
            int best_distance = std::numeric_limits<int>::max();
            for (int index = 16; index < 256; ++index) {
                const int d = distance(colour, palette_256_entry(index));
                // The strict comparison keeps the lowest index on a tie.
                if (d < best_distance) {
                    best = index;
                    best_distance = d;
                }
            }
            return best;
        }
        case ColourDepth::kBasic: {
            int best = 0;
            int best_distance = std::numeric_limits<int>::max();
            for (int index = 0; index < 8; ++index) {
                const int d = distance(colour, kBasicColours[static_cast<std::size_t>(index)]);
                // Ties do occur here: #808080 is 28242 away from yellow, magenta and cyan alike,
                // and the lowest number, 3, wins.
                if (d < best_distance) {
                    best = index;
                    best_distance = d;
                }
            }
            return best;
        }
        case ColourDepth::kNone:
            break;
    }
    // No colour number exists at this depth, so the answer is one that no palette entry has.
    return -1;
}

}  // namespace ui::dialog_detail
