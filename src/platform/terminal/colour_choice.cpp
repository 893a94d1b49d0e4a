#include "platform/terminal/colour_choice.hpp"

#include <cstdlib>

namespace platform {

bool no_color_requested_by_environment() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && *value != '\0';
}

}  // namespace platform
