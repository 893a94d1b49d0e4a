// Choosing the action when no action flag was given: the radio-list dialog, or a numbered
// text menu where no dialog can be shown (over a pipe, in CI).

#include <exception>

#include "menu_answer.hpp"
#include "platform/console.hpp"
#include "platform/dialog.hpp"
#include "platform/logging.hpp"
#include "runner.hpp"

namespace {

// Both menus draw on this one list, so they offer the same actions. Its order also sets the
// numbers in the text menu: the third entry, destroy, is printed as 3.
const std::vector<platform::DialogEntry>& action_entries() {
    static const std::vector<platform::DialogEntry> entries{{"apply", "apply"},
                                                            {"apply_p", "apply with paralel"},
                                                            {"destroy", "destroy"},
                                                            {"plan_only", "plan only"}};
    return entries;
}

const std::string kRule(60, '=');

}  // namespace

// An empty result means no action was chosen. The dialog's answer is returned as it comes, and the
// text menu takes over when the dialog is unavailable or throws.
std::optional<std::string> TerraformRunner::_choose_action() {
    const std::string facility = platform::kDialogFacilityName;
    if (!platform::dialog_available()) {
        platform::log_error(facility + " not available, falling back to basic input");
        return _fallback_action_menu();
    }
    // Only exceptions derived from std::exception lead to the text menu; one of another type
    // passes through to the caller.
    try {
        return dialogs_->radiolist("Select one service", "Choose a service:", action_entries(),
                                   std::nullopt);
    } catch (const std::exception& error) {
        platform::log_error("Error in " + facility + " menu: " + error.what());
        platform::log_info("Falling back to basic input method");
        return _fallback_action_menu();
    }
}

std::optional<std::string> TerraformRunner::_fallback_action_menu() {
    const auto& entries = action_entries();
    platform::write_line("");
    platform::write_line(kRule);
    platform::write_line("SELECT ONE SERVICE");
    platform::write_line(kRule);
    // Numbering starts at 1 because 0 is taken by Cancel.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        platform::write_line(std::to_string(i + 1) + ". " + entries[i].label);
    }
    platform::write_line("0. Cancel");
    platform::write_line(kRule);
    // Only a return ends this loop. The breaks below leave just the switch, so a rejected answer
    // brings the prompt back without reprinting the list.
    for (;;) {
        platform::write_out("Choose a service (0 to cancel): ");
        const std::optional<std::string> answer = platform::read_line();
        if (!answer) {
            platform::write_line("");
            return std::nullopt;  // end of input: as if the dialog had been dismissed
        }
        const MenuAnswer meaning = read_menu_answer(*answer, entries.size());
        switch (meaning.kind) {
            case MenuAnswer::Kind::kLeave:
                return std::nullopt;
            case MenuAnswer::Kind::kChoice:
                // The choice indexes the list directly, so it has to be one less than the printed
                // number: 2 on screen is entries[1], "apply with paralel".
                return entries[meaning.choice].value;
            case MenuAnswer::Kind::kOutOfRange:
                platform::write_line("Please enter a number between 1 and " +
                                     std::to_string(entries.size()));
                break;
            case MenuAnswer::Kind::kNotANumber:
                platform::write_line("Please enter a valid number");
                break;
        }
    }
}
