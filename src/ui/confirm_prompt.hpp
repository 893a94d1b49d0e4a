#pragma once

#include <string>

// Asks at the terminal whether to apply (or destroy) what the shown plan holds; only a typed
// "yes" agrees. Keys typed before the question are discarded.
bool confirm_changes(const std::string& folder_name, bool destroy);
