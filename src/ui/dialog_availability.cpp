#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <string>

#include "ui/dialog.hpp"
#include "ui/dialog_screen.hpp"

namespace ui {

int dialog_detail::terminal_description_status(const char* term) {
    int status = 0;
    TERMINAL* saved = cur_term;
    if (setupterm(term, -1, &status) == OK) {
        TERMINAL* loaded = cur_term;
        set_curterm(saved);
        del_curterm(loaded);
        return 1;
    }
    set_curterm(saved);
    return status;
}

DialogAvailability detect_dialog_availability() {
    const char* term = std::getenv("TERM");
    bool available = true;
    if (term != nullptr && *term != '\0') {
        // 0: the database does not describe this terminal; -1: there is no database. A
        // described terminal that cannot draw a dialog is left to the dialog to explain.
        available = dialog_detail::terminal_description_status(term) == 1;
    }
    if (available) return {};
    return {.available = false,
            .notice = std::string(kDialogFacilityName) + " not installed. Please install with: " +
                      kTerminalDescriptionsInstallCommand};
}

}  // namespace ui
