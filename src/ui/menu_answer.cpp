/*
 * Turns a line typed at a numbered menu into a choice. The parser only classifies the line,
 * without input or output of its own; the prompt loop acts on that verdict and asks again until an
 * answer or the end of input settles it.
 */
#include "ui/menu_answer.hpp"

#include <cctype>

#include "platform/terminal/console.hpp"
#include "text/strings.hpp"

MenuAnswer read_menu_answer(std::string_view answer, std::size_t count) {
    answer = trim(answer);
    // Only a plain "0" leaves the menu; "00" goes through the digit loop and ends up out of range.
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
            // With a count of 12, "13" fails at the 3, since 3 > 12 - 10. The first test
            // guarantees value * 10 <= count, so the subtraction cannot wrap. The scan continues
            // once too big, so "99x" is still not a number.
            too_big = value > count / 10 || digit > count - value * 10;
            if (!too_big) value = value * 10 + digit;
        }
    }
    if (too_big || value < 1) return {MenuAnswer::Kind::kOutOfRange};
    return {MenuAnswer::Kind::kChoice, value - 1};
}

std::optional<std::size_t> ask_menu_choice(const std::string& prompt, std::size_t count) {
    for (;;) {
        platform::write_out(prompt);
        const std::optional<std::string> answer = platform::read_line();
        if (!answer) {
            platform::write_line("");
            return std::nullopt;
        }
        const MenuAnswer meaning = read_menu_answer(*answer, count);
        switch (meaning.kind) {
            case MenuAnswer::Kind::kLeave:
                return std::nullopt;
            case MenuAnswer::Kind::kChoice:
                return meaning.choice;
            case MenuAnswer::Kind::kOutOfRange:
                platform::write_line("Please enter a number between 1 and " +
                                     std::to_string(count));
                break;
            case MenuAnswer::Kind::kNotANumber:
                platform::write_line("Please enter a valid number");
                break;
        }
    }
}
