#pragma once

#include <cstddef>
#include <string_view>

// What an answer typed at a numbered menu ("1." to "count.", "0" to leave) means.
struct MenuAnswer {
    enum class Kind { kLeave, kChoice, kOutOfRange, kNotANumber };
    Kind kind;
    std::size_t choice = 0;  // zero-based, for kChoice
};

// Blanks around the answer are ignored; only decimal digits count as a number, and any
// count of them is handled without overflow.
MenuAnswer read_menu_answer(std::string_view answer, std::size_t count);
