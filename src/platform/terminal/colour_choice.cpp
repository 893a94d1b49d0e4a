/*
 * Settles colour by the first rule that applies: the request's options, then the terminal and
 * NO_COLOR together.
 */
#include "platform/terminal/colour_choice.hpp"

#include <cstdlib>

namespace platform {

bool no_color_requested_by_environment() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && *value != '\0';
}

bool colour_on_standard_output(const ColourRequest& request, bool standard_output_is_terminal) {
    // Tested first, so it wins when both options are set.
    if (request.no_color) return false;
    if (request.force_color) return true;
    return standard_output_is_terminal && !no_color_requested_by_environment();
}

}  // namespace platform
