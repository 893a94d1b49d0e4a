#pragma once

#include <string>
#include <string_view>

// Column arithmetic for the board and the summary: how many terminal columns text takes,
// measured with the C library's wcwidth (a CJK character takes two, a combining mark none).

// Outside text (a folder name) made safe to write and to measure: visible_text,
// and any character the C library does not call printable shown as its escape ("\xe2..."),
// so that what is measured is what shows.
std::string display_text(std::string_view raw);

// Columns the text takes on the terminal. A character wcwidth calls non-printable counts as
// its escape would (four columns a byte); display_text never leaves one.
std::size_t columns(std::string_view text);

// The text cut to at most max_columns columns, never inside a character, a wide one
// included.
std::string_view cut_to_columns(std::string_view text, std::size_t max_columns);
