#include <curses.h>
#include <term.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "ui/dialog.hpp"
#include "ui/dialog_screen.hpp"

namespace ui {
namespace {
std::atomic<bool> g_available{true};
}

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

std::string detect_dialog_availability() {
    const char* term = std::getenv("TERM");
    bool available = true;
    if (term != nullptr && *term != '\0') {
        // 0: the database does not describe this terminal; -1: there is no database. A
        // described terminal that cannot draw a dialog is left to the dialog to explain.
        available = dialog_detail::terminal_description_status(term) == 1;
    }
    g_available.store(available);
    if (available) return {};
    return std::string(kDialogFacilityName) +
           " not installed. Please install with: " + kTerminalDescriptionsInstallCommand;
}

bool dialog_available() {
    return g_available.load();
}

void set_dialog_available_for_test(bool available) {
    g_available.store(available);
}

}  // namespace ui
