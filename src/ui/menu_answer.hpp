#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// Writes `prompt` and reads answers until one is a number from 1 to count (its zero-based
// choice) or "0" (nothing). The end of input also answers nothing, after a line break.
// Wrong answers are told why and asked again. Read errors and Interrupted go to the caller.
std::optional<std::size_t> ask_menu_choice(const std::string& prompt, std::size_t count);
