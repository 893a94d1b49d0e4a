#pragma once

namespace platform {

// NO_COLOR's verdict: set and not empty.
bool no_color_requested_by_environment();

// What the operator asked for about colour.
struct ColourRequest {
    bool no_color = false;     // --no-color
    bool force_color = false;  // --force-color
};

// Whether what goes to standard output is coloured (Terraform's output and our digests): only
// when it is a terminal, unless --force-color asks for it anywhere (a CI log viewer that
// shows colour). --no-color turns it off whatever else is said, and NO_COLOR does unless
// --force-color is given: an option of this run outweighs the environment.
bool colour_on_standard_output(const ColourRequest& request, bool standard_output_is_terminal);

}  // namespace platform
