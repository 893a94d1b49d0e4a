#pragma once

#include <string>
#include <string_view>

namespace platform {

// Text from outside (folder and file names) made safe to write to a terminal or a log:
// control characters (C0 with line breaks and tabs, DEL, C1) and bytes that are not UTF-8
// are shown as escapes ("\n", "\t", "\x1b", ...), and a backslash is doubled so an escape
// can never be mistaken for the name's own text. Printable text, UTF-8 included, is kept.
std::string visible_text(std::string_view text);

// As visible_text, line by line: the line breaks stay (outside text of many lines, such as a
// program's output), every other control character is escaped.
std::string visible_lines(std::string_view text);

}  // namespace platform
