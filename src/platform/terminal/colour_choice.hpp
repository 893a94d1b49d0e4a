#pragma once

namespace platform {

// NO_COLOR's verdict: set and not empty.
bool no_color_requested_by_environment();

}  // namespace platform
