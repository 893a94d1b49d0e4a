#pragma once

#include <string>
#include <string_view>

// Text from outside (folder names, a state backend's lock record) made safe to write to a
// terminal: control characters (C0 with line breaks and tabs, DEL, C1 and ESC) are shown as
// escapes such as "\n" or "\x1b"; everything else, UTF-8 included, stays as it is.
std::string visible_text(std::string_view text);
