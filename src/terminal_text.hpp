#pragma once

#include <string>
#include <string_view>

// Text from the repository (folder names) shown on the terminal: control characters (C0, DEL
// and the two-byte UTF-8 forms of C1) become '?', so a name cannot move the cursor or change
// the terminal.
std::string terminal_safe(std::string_view text);

// Columns the text takes on the terminal: UTF-8 continuation bytes take none.
std::size_t columns(std::string_view text);

// The text cut to at most max_columns columns, never inside a UTF-8 character.
std::string_view cut_to_columns(std::string_view text, std::size_t max_columns);
