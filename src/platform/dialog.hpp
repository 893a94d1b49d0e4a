#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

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
// confirms (OK: the chosen values) or dismisses it (Cancel: nothing), and restores the
// terminal on every way out. Throws std::runtime_error with a description when the dialog
// cannot be shown (no terminal, no terminal description, a screen too small), and
// Interrupted on Ctrl-C.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Ticked values, in list order.
    virtual std::optional<std::vector<std::string>> checklist(
        const std::string& title, const std::string& text, const std::vector<DialogEntry>& entries,
        const std::optional<DialogStyle>& style) = 0;
    virtual std::optional<std::string> radiolist(const std::string& title, const std::string& text,
                                                 const std::vector<DialogEntry>& entries,
                                                 const std::optional<DialogStyle>& style) = 0;
};

// The ncurses implementation.
Dialogs& terminal_dialogs();

// Settles, once at start-up, whether the facility can be used: false only when $TERM names
// a terminal that the terminal database does not describe. Returns the notice to print
// when it cannot be used (empty otherwise).
std::string detect_dialog_availability();

// The flag settled by detect_dialog_availability() (true before it ran).
bool dialog_available();

// The command that installs the missing terminal descriptions.
inline constexpr const char* kTerminalDescriptionsInstallCommand =
    "sudo apt-get install ncurses-term";

}  // namespace platform
