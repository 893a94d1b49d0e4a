/*
 * Holds one process-wide flag that starts false and can only be switched on; the environment check
 * reads NO_COLOR without touching it.
 */
#include "platform/terminal/colour_choice.hpp"

#include <cstdlib>

namespace platform {
namespace {

bool g_colour_off = false;

}  // namespace

void turn_colour_off() {
    g_colour_off = true;
}

bool colour_off() {
    return g_colour_off;
}

bool no_color_requested_by_environment() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && *value != '\0';
}

}  // namespace platform
