/*
 * Trims the answer, then reads it digit by digit, checking each against count before adding it to
 * value.
 */
#include "menu_answer.hpp"

#include <cctype>

MenuAnswer read_menu_answer(std::string_view answer, std::size_t count) {
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.front())))
        answer.remove_prefix(1);
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back())))
        answer.remove_suffix(1);
    if (answer == "0") return {MenuAnswer::Kind::kLeave};
    if (answer.empty()) return {MenuAnswer::Kind::kNotANumber};
    std::size_t value = 0;
    bool too_big = false;
    for (const char c : answer) {
        if (c < '0' || c > '9') return {MenuAnswer::Kind::kNotANumber};
        if (!too_big) {
            // value * 10 + digit > count, decided without computing it (no overflow even for
            // the largest counts).
            const auto digit = static_cast<std::size_t>(c - '0');
            // With count 12, "13" has value 1 at the 3: 1 > 1 fails, 3 > 12 - 10 holds. The first
            // test keeps the subtraction from wrapping.
            too_big = value > count / 10 || digit > count - value * 10;
            if (!too_big) value = value * 10 + digit;
        }
    }
    // "00" ends here with value 0; only a plain "0" leaves.
    if (too_big || value < 1) return {MenuAnswer::Kind::kOutOfRange};
    return {MenuAnswer::Kind::kChoice, value - 1};
}
