#pragma once

#include <string>
#include <string_view>

// Text as a YAML double-quoted scalar that reads back as exactly `text`: quotes, backslashes
// and every character YAML does not print as itself (C0 and C1 controls, DEL, the Unicode
// line and paragraph separators, the byte-order mark, U+FFFE/U+FFFF) escaped, so a name with
// a line break, a colon or a "#" stays one value. `text` must be UTF-8 (see utf8_valid).
std::string yaml_quoted(std::string_view text);

// Whether each line of `text` can stand in a YAML literal block as it is: no character that
// yaml_quoted would escape other than the line breaks themselves, quotes and backslashes.
bool yaml_block_safe(std::string_view text);

// Whether `text` is well-formed UTF-8 with no NUL: the only text a YAML scalar can carry.
bool utf8_valid(std::string_view text);
