#pragma once

#include <string>
#include <string_view>

namespace platform {

// Text from outside (a file or folder name) made safe to write to a terminal or a log:
// control characters (C0 with line breaks and tabs, DEL, C1 as raw bytes or as UTF-8)
// become visible escapes such as \n, \t, \x1b or \u009b, and every byte that is not part
// of valid UTF-8 becomes \xNN. Printable UTF-8 ("café") and backslashes stay as they are.
std::string visible_text(std::string_view text);

}  // namespace platform
