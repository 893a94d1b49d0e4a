#pragma once

namespace platform {

// Whether the operator turned colour off (--no-color, or NO_COLOR set to anything but the
// empty text). Set once at start-up, before any thread exists; read everywhere after.
void turn_colour_off();
bool colour_off();

// NO_COLOR's verdict: set and not empty.
bool no_color_requested_by_environment();

}  // namespace platform
