#pragma once

// Colour arithmetic of the dialogs, apart from ncurses so that it can be tested alone.

#include <optional>
#include <string_view>

#include "model/error.hpp"

namespace ui::dialog_detail {

struct Rgb {
    int red;
    int green;
    int blue;
    bool operator==(const Rgb&) const = default;
};

// "#rrggbb" (either case) as a colour; an empty text is no colour. Anything else is a
// kInvalid error that says what was expected.
Expected<std::optional<Rgb>> parse_colour(std::string_view text);

// How the terminal takes colours, best first.
enum class ColourDepth {
    kDirect,      // 24-bit values, drawn exactly
    kPalette256,  // the xterm 256-colour palette
    kBasic,       // the eight ANSI colours
    kNone,        // attributes only
};

// The terminal colour number that draws `colour` at `depth`: 0xrrggbb for direct colour
// (#000000 to #000007 one step of red away, as numbers below 8 mean palette entries),
// the nearest fixed entry 16..255 of the 256-colour palette (entries 0..15 are the
// operator's theme, so they are never the target), or the nearest of the basic eight.
int terminal_colour(Rgb colour, ColourDepth depth);

}  // namespace ui::dialog_detail
