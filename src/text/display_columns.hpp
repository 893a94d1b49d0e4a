#pragma once

#include <string>
#include <string_view>

// Column arithmetic for text already made visible (platform::visible_text): every character
// is printable, one column wide.

// Columns the text takes on the terminal: UTF-8 continuation bytes take none.
std::size_t columns(std::string_view text);

// The text cut to at most max_columns columns, never inside a UTF-8 character.
std::string_view cut_to_columns(std::string_view text, std::size_t max_columns);
