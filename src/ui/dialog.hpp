#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/error.hpp"

namespace ui {

// The name shown to operators for the full-screen dialog facility.
inline constexpr const char* kDialogFacilityName = "ncurses";

struct DialogEntry {
    std::string value;
    std::string label;
};

// Colours as "#rrggbb"; an empty text keeps the facility's default for that part.
struct DialogStyle {
    std::string dialog_bg;  // the whole dialog area
    std::string dialog_fg;
    std::string frame_label_bg;  // the title on the frame
    std::string frame_label_fg;
    std::string body_bg;
    std::string body_fg;
    std::string shadow_bg;
    std::string shadow_fg;
};

// The checkbox-list and radio-list dialogs. Each takes over the terminal until the operator
// confirms (OK: the chosen values) or dismisses it (Cancel, Esc: nothing), and restores the
// terminal on every way out. A dialog that cannot be shown (no terminal, no terminal
// description, a screen too small, a colour that is not #rrggbb) answers an Error that says
// why; Ctrl-C throws Interrupted.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Whether the facility can be shown at all; when not, the menus go straight to their
    // numbered text menus.
    virtual bool available() const { return true; }
    // Ticked values, in list order; an empty list when OK is pressed with nothing ticked.
    virtual Expected<std::optional<std::vector<std::string>>> checklist(
        const std::string& title, const std::string& text, const std::vector<DialogEntry>& entries,
        const std::optional<DialogStyle>& style) = 0;
    // The marked entry's value, or the one under the cursor when none is marked.
    virtual Expected<std::optional<std::string>> radiolist(
        const std::string& title, const std::string& text, const std::vector<DialogEntry>& entries,
        const std::optional<DialogStyle>& style) = 0;
};

// The ncurses implementation; `available` is what detect_dialog_availability() found, and
// `colour` the run's colour choice.
Dialogs& terminal_dialogs(bool available = true, bool colour = true);

// Settles, once at start-up, whether the facility can be used: false when $TERM names a
// terminal that the terminal database does not describe, or when there is no database at
// all. An unset $TERM or a standard input that is no terminal leaves it true: those can
// change from one dialog to the next, and the dialog then says why it cannot be shown.
// The answer goes into the run's settings (RunConfig): nothing keeps it.
struct DialogAvailability {
    bool available = true;
    std::string notice;  // what to print when it cannot be used (empty otherwise)
};
DialogAvailability detect_dialog_availability();

// The command that installs the missing terminal descriptions.
inline constexpr const char* kTerminalDescriptionsInstallCommand =
    "sudo apt-get install ncurses-term";

}  // namespace ui
