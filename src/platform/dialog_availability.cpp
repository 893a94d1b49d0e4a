#include <curses.h>
#include <term.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/dialog.hpp"

namespace platform {
namespace {
std::atomic<bool> g_available{true};
}

std::string detect_dialog_availability() {
    const char* term = std::getenv("TERM");
    bool available = true;
    if (term != nullptr && *term != '\0') {
        // Look the name up without touching the terminal: fd -1 skips size queries.
        int status = 0;
        TERMINAL* saved = cur_term;
        if (setupterm(term, -1, &status) == OK) {
            TERMINAL* loaded = cur_term;
            set_curterm(saved);
            del_curterm(loaded);
        } else {
            // 0: the database does not describe this terminal; -1: there is no database.
            // 1 (a hardcopy terminal) is left to the dialog, which explains itself.
            available = status == 1;
        }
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

}  // namespace platform
