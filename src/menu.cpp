// The folder selection menus: the checkbox dialog and the numbered text menu.
#include <csignal>
#include <cstddef>
#include <exception>
#include <string>

#include "menu_answer.hpp"
#include "platform/console.hpp"
#include "platform/dialog.hpp"
#include "platform/interrupt.hpp"
#include "platform/logging.hpp"
#include "platform/visible_text.hpp"
#include "runner.hpp"

namespace {

// Stands among folder indexes such as "0" and "12", which it can't be mistaken for.
constexpr const char* kCancelValue = "cancel";
// A persistent read failure (a terminal that went away) must not spin the prompt forever.
constexpr int kMaxReadErrors = 3;

std::string joined_files(const TerraformFolder& folder) {
    std::string files;
    for (const auto& file : folder.terraform_files) {
        if (!files.empty()) files += ", ";
        files += platform::visible_text(file);
    }
    return files;
}

platform::DialogStyle folder_dialog_style() {
    platform::DialogStyle style;
    style.dialog_bg = "#88ff88";
    style.frame_label_bg = "#ffffff";
    style.frame_label_fg = "#000000";
    style.body_bg = "#000000";
    style.body_fg = "#ffffff";
    style.shadow_bg = "#000000";
    return style;
}

}  // namespace

// Returns zero-based folder indexes, or nullopt when there are no folders or the operator cancels.
// With no dialog facility, or after an exception in the dialog, the numbered text menu asks
// instead.
FolderSelection TerraformRunner::display_menu_dialog(const std::vector<TerraformFolder>& folders) {
    if (folders.empty()) {
        platform::log_error("No Terraform folders found in repository");
        return std::nullopt;
    }
    std::vector<platform::DialogEntry> entries;
    entries.reserve(folders.size() + 1);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // The value is the zero-based index as text, read back with std::stoi below: the third
        // folder goes out as "2" and returns as 2.
        entries.push_back({std::to_string(i), platform::visible_text(folders[i].name) + " (" +
                                                  joined_files(folders[i]) + ")"});
    }
    entries.push_back({kCancelValue, "Cancel operation"});

    const std::string facility = platform::kDialogFacilityName;
    if (!platform::dialog_available()) {
        platform::log_error(facility + " not available, falling back to basic input");
        return _fallback_menu(folders);
    }
    try {
        const auto ticked = dialogs_->checklist("Terraform Folder Selection",
                                                "Select which Terraform folder to run:", entries,
                                                folder_dialog_style());
        // nullopt is a cancelled dialog; a result with nothing ticked goes on and gives an empty
        // selection.
        if (!ticked) return std::nullopt;
        std::vector<int> selection;
        for (const auto& value : *ticked) {
            // Cancel wins over folders ticked with it: "0" and "cancel" together select nothing,
            // in either order.
            if (value == kCancelValue) return std::nullopt;
            selection.push_back(std::stoi(value));
        }
        return selection;
    } catch (const std::exception& error) {
        platform::log_error("Error in " + facility + " menu: " + error.what());
        platform::log_info("Falling back to basic input method");
    }
    return _fallback_menu(folders);
}

// Takes a single folder, unlike the dialog: the selection holds exactly one index, or is nullopt
// when the operator cancels or the input ends.
FolderSelection TerraformRunner::_fallback_menu(const std::vector<TerraformFolder>& folders) {
    const std::string rule(60, '=');
    platform::write_line("");
    platform::write_line(rule);
    platform::write_line("TERRAFORM FOLDERS AVAILABLE");
    platform::write_line(rule);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // Listed from 1 because 0 cancels, so the folder at index 0 shows as "1.".
        platform::write_line(std::to_string(i + 1) + ". " +
                             platform::visible_text(folders[i].name));
        platform::write_line("   Files: " + joined_files(folders[i]));
        platform::write_line("");
    }
    platform::write_line("0. Cancel operation");
    platform::write_line(rule);

    int read_errors = 0;
    for (;;) {
        try {
            // The end of input: nobody is left to answer, so the selection is cancelled.
            const auto choice = ask_menu_choice(
                "Select folder to run Terraform plan (0 to cancel): ", folders.size());
            if (!choice) return std::nullopt;
            // Stored as an index as it stands, so the choice must already be zero-based here, not
            // the number printed in the list.
            return std::vector<int>{static_cast<int>(*choice)};
        } catch (const platform::Interrupted&) {
            // Only the operator's Ctrl-C cancels the menu; a job being stopped stops the run.
            if (platform::interrupt_signal() != SIGINT) throw;
            // This Ctrl-C has done its work by cancelling the menu; left pending, it could count
            // as an interrupt again later.
            platform::clear_interrupt();
            platform::write_out("\n");
            platform::write_line("Operation cancelled by user");
            return std::nullopt;
        } catch (const std::exception& error) {
            platform::write_line(std::string("Invalid input: ") + error.what());
            // Counted over the whole menu and never reset: the first two errors print and ask
            // again, the third is thrown to the caller.
            if (++read_errors >= kMaxReadErrors) throw;
        }
    }
}
