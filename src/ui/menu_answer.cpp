/*
 * Turns a line typed at a numbered menu into a decision. read_menu_answer only classifies the
 * text, without input or output, and ask_menu_choice loops around it, printing why an answer was
 * refused until one settles the question.
 */
#include "ui/menu_answer.hpp"

#include <optional>

#include "platform/terminal/console.hpp"
#include "text/strings.hpp"

MenuAnswer read_menu_answer(std::string_view answer, std::size_t count) {
    answer = trim(answer);
    // Only a single "0" leaves: "00" passes the digit test below, has the value 0 and ends up out
    // of range.
    if (answer == "0") return {MenuAnswer::Kind::kLeave};
    // A sign is not a digit, so "-1" and "+2" are refused here.
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string_view::npos)
        return {MenuAnswer::Kind::kNotANumber};
    // Digits only: a number too large for any count is out of range like any other.
    const std::optional<std::size_t> value = whole_number<std::size_t>(answer);
    if (!value || *value < 1 || *value > count) return {MenuAnswer::Kind::kOutOfRange};
    // With a count of 3, "3" gives choice 2 and "4" was refused above.
    return {MenuAnswer::Kind::kChoice, *value - 1};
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
