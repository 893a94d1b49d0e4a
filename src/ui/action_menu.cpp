// The action menus: the radio-list dialog and its numbered text menu, and the parallelism
// prompt that follows "apply with paralel".

#include "ui/action_menu.hpp"

#include <vector>

#include "model/parallelism.hpp"
#include "platform/terminal/console.hpp"
#include "ui/menu_answer.hpp"
#include "ui/menu_frame.hpp"

namespace {

struct ActionEntry {
    ActionChoice choice;
    ui::DialogEntry entry;
};

// "apply with paralel" is spelled as operators have always read it: the labels are part of
// the interface, and a corrected spelling would break the habits and notes built on it.
const std::vector<ActionEntry>& action_entries() {
    static const std::vector<ActionEntry> entries{
        {ActionChoice::kApply, {"apply", "apply"}},
        {ActionChoice::kApplyWithParallelism, {"apply_p", "apply with paralel"}},
        {ActionChoice::kDestroy, {"destroy", "destroy"}},
        {ActionChoice::kPlanOnly, {"plan_only", "plan only"}}};
    return entries;
}

std::optional<ActionChoice> from_dialog_value(const std::optional<std::string>& value) {
    for (const ActionEntry& action : action_entries()) {
        if (value == action.entry.value) return action.choice;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ActionChoice> choose_action(ui::Dialogs& dialogs) {
    const std::function<Expected<std::optional<ActionChoice>>()> dialog = [&] {
        std::vector<ui::DialogEntry> entries;
        for (const ActionEntry& action : action_entries()) entries.push_back(action.entry);
        return dialogs.radiolist("Select one service", "Choose a service:", entries, std::nullopt)
            .map(from_dialog_value);
    };
    return dialog_else_text<std::optional<ActionChoice>>(dialogs, dialog, text_action_menu);
}

std::optional<ActionChoice> text_action_menu() {
    const auto& entries = action_entries();
    write_menu_header("SELECT ONE SERVICE");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        platform::write_line(std::to_string(i + 1) + ". " + entries[i].entry.label);
    }
    platform::write_line("0. Cancel");
    write_menu_rule();
    // The end of input counts as a dismissed dialog.
    const auto choice = ask_menu_choice("Choose a service (0 to cancel): ", entries.size());
    if (!choice) return std::nullopt;
    return entries[*choice].choice;
}

std::optional<std::string> ask_parallelism() {
    platform::write_out(std::string("Enter parallelism value (default ") + kDefaultParallelism +
                        "): ");
    const std::optional<std::string> answer = platform::read_line();
    if (!answer) return std::nullopt;
    return answer->empty() ? kDefaultParallelism : *answer;
}
