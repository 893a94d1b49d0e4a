// The folder selection menus: the checkbox dialog and the numbered text menu.
#include "ui/folder_menu.hpp"

#include <csignal>
#include <cstddef>
#include <exception>
#include <string>

#include "platform/signals/interrupt.hpp"
#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"
#include "ui/dialog.hpp"
#include "ui/menu_answer.hpp"
#include "ui/menu_frame.hpp"

namespace {

// The folder entries carry decimal indexes as their values, so this word cannot clash with one of
// them.
constexpr const char* kCancelValue = "cancel";
// A persistent read failure (a terminal that went away) must not spin the prompt forever.
constexpr int kMaxReadErrors = 3;

// Each name is escaped before the join, so a control character in a file name reaches neither menu
// raw.
std::string joined_files(const TerraformFolder& folder) {
    std::vector<std::string> files;
    files.reserve(folder.terraform_files.size());
    for (const auto& file : folder.terraform_files) files.push_back(visible_text(file));
    return join(files, ", ");
}

ui::DialogStyle folder_dialog_style() {
    ui::DialogStyle style;
    style.dialog_bg = "#88ff88";
    style.frame_label_bg = "#ffffff";
    style.frame_label_fg = "#000000";
    style.body_bg = "#000000";
    style.body_fg = "#ffffff";
    style.shadow_bg = "#000000";
    return style;
}

}  // namespace

FolderSelection choose_folders(ui::Dialogs& dialogs, const std::vector<TerraformFolder>& folders) {
    // Tested before either menu is tried; the caller gets the same empty result as for a
    // cancellation, and only the log tells the two apart.
    if (folders.empty()) {
        platform::log_error("No Terraform folders found in repository");
        return std::nullopt;
    }
    const std::function<Expected<FolderSelection>()> dialog = [&]() -> Expected<FolderSelection> {
        std::vector<ui::DialogEntry> entries;
        entries.reserve(folders.size() + 1);
        for (std::size_t i = 0; i < folders.size(); ++i) {
            // The value is the zero-based index and only the label is for reading: three folders
            // give the values "0", "1" and "2", followed by "cancel".
            entries.push_back({std::to_string(i), visible_text(folders[i].name) + " (" +
                                                      joined_files(folders[i]) + ")"});
        }
        entries.push_back({kCancelValue, "Cancel operation"});
        const auto ticked = dialogs.checklist("Terraform Folder Selection",
                                              "Select which Terraform folder to run:", entries,
                                              folder_dialog_style());
        // An error makes dialog_else_text fall back to the text menu, while an empty
        // FolderSelection is a valid result and ends the choice. A cancelled dialog must therefore
        // not be returned as an error, or the operator would be asked again.
        if (!ticked) return tl::unexpected(ticked.error());
        if (!*ticked) return FolderSelection();
        std::vector<int> selection;
        for (const auto& value : **ticked) {
            // A ticked cancel entry wins over any folders ticked beside it.
            if (value == kCancelValue) return FolderSelection();
            // The values are the indexes written above.
            selection.push_back(whole_number<int>(value).value_or(0));
        }
        // OK with nothing ticked runs nothing, successfully, as before; but it says so.
        if (selection.empty()) platform::log_warning("No folder was ticked (Space ticks a folder)");
        // With nothing ticked this holds an empty list, which is not the same as the empty
        // optional of a cancellation.
        return FolderSelection(std::move(selection));
    };
    return dialog_else_text<FolderSelection>(dialogs, dialog,
                                             [&] { return text_folder_menu(folders); });
}

FolderSelection text_folder_menu(const std::vector<TerraformFolder>& folders) {
    write_menu_header("TERRAFORM FOLDERS AVAILABLE");
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // Numbered from 1 because 0 cancels; ask_menu_choice takes the 1 off again, so typing 2
        // selects folders[1].
        platform::write_line(std::to_string(i + 1) + ". " + visible_text(folders[i].name));
        platform::write_line("   Files: " + joined_files(folders[i]));
        platform::write_line("");
    }
    platform::write_line("0. Cancel operation");
    write_menu_rule();

    // Counts failures over the whole menu and is not reset. Wrong answers do not count, since
    // ask_menu_choice handles them in its own loop.
    int read_errors = 0;
    for (;;) {
        try {
            // The end of input: nobody is left to answer, so the selection is cancelled.
            const auto choice = ask_menu_choice(
                "Select folder to run Terraform plan (0 to cancel): ", folders.size());
            if (!choice) return std::nullopt;
            // A list of one, so both menus hand back the same type of zero-based indexes.
            return std::vector<int>{static_cast<int>(*choice)};
        } catch (const platform::Interrupted&) {
            // Only the operator's Ctrl-C cancels the menu; a job being stopped stops the run.
            if (platform::interrupt_signal() != SIGINT) throw;
            // The Ctrl-C is fully handled here by cancelling, so it must not stay pending once the
            // menu returns.
            platform::clear_interrupt();
            platform::write_out("\n");
            platform::write_line("Operation cancelled by user");
            return std::nullopt;
        } catch (const std::exception& error) {
            platform::write_line(std::string("Invalid input: ") + error.what());
            // The first two failures ask again; the third is printed too, then rethrown to the
            // caller.
            if (++read_errors >= kMaxReadErrors) throw;
        }
    }
}
