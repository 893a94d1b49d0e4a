#include "ui/dialog_screen.hpp"

#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ui::dialog_detail {
namespace {

// Whether the terminal database describes `term`, without touching the terminal.
Expected<void> require_description(const char* term) {
    const int status = terminal_description_status(term);
    if (status == 1) return {};
    if (status == -1) return error(ErrorKind::kNotFound, "the terminal database cannot be found");
    return error(ErrorKind::kNotFound,
                 "the terminal database has no description of TERM '" + std::string(term) + "'");
}

bool has_string_capability(const char* name) {
    const char* value = tigetstr(name);
    // (char *)-1 is tigetstr's answer for a capability that is not a string.
    return value != nullptr && reinterpret_cast<std::intptr_t>(value) != -1;
}

ColourDepth detect_colour_depth() {
    if (!has_colors()) return ColourDepth::kNone;
    // Terminals with the RGB flag and 2^24 colours take 0xrrggbb as the colour number.
    if (tigetflag("RGB") > 0 && COLORS >= 0x1000000) return ColourDepth::kDirect;
    if (COLORS >= 256) return ColourDepth::kPalette256;
    if (COLORS >= 8) return ColourDepth::kBasic;
    return ColourDepth::kNone;
}

}  // namespace

ScopedCtypeLocale::ScopedCtypeLocale() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    previous_ = current != nullptr ? current : "C";
    std::setlocale(LC_CTYPE, "");
}

ScopedCtypeLocale::~ScopedCtypeLocale() {
    std::setlocale(LC_CTYPE, previous_.c_str());
}

TerminalSession::Screen::~Screen() {
    if (screen == nullptr) return;
    flushinp();  // a late mouse release or key must not leak into the next prompt
    endwin();
    delscreen(static_cast<SCREEN*>(screen));
}

Expected<std::unique_ptr<TerminalSession>> TerminalSession::start(bool colour) {
    std::unique_ptr<TerminalSession> session(new TerminalSession());
    // On failure the session's members give back what was taken so far.
    if (const Expected<void> taken = session->take_over(colour); !taken) {
        return tl::unexpected(taken.error());
    }
    return session;
}

Expected<void> TerminalSession::take_over(bool colour) {
    if (isatty(STDIN_FILENO) == 0)
        return error(ErrorKind::kFailed, "standard input is not a terminal");
    if (isatty(STDOUT_FILENO) == 0) {
        return error(ErrorKind::kFailed, "standard output is not a terminal");
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        return error(ErrorKind::kNotFound, "TERM is not set, so the terminal type is unknown");
    }
    if (Expected<void> described = require_description(term); !described) return described;

    std::fflush(stdout);  // what was written before must show before the dialog
    SCREEN* screen = newterm(term, stdout, stdin);
    if (screen == nullptr) {
        return error(ErrorKind::kFailed,
                     "ncurses cannot start on TERM '" + std::string(term) + "'");
    }
    screen_.screen = screen;
    if (!has_string_capability("cup")) {
        return error(ErrorKind::kFailed,
                     "the terminal type '" + std::string(term) +
                         "' cannot position the cursor, so no full-screen dialog fits");
    }

    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    raw();  // Ctrl-C arrives as a key, not as a signal
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);  // the dialog waits in poll(), where Ctrl-C from kill() is seen
    set_escdelay(25);       // Esc acts at once; escape sequences arrive far faster
    curs_set(0);
    mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
    mouseinterval(0);

    if (colour && has_colors() && start_color() == OK) {
        default_colours_ = use_default_colors() == OK;
        depth_ = detect_colour_depth();
    }
    // Keys typed before the dialog showed were meant for something else: an Enter typed
    // ahead must not confirm a dialog the operator has not seen.
    flushinp();
    return {};
}

TerminalSession::~TerminalSession() = default;

}  // namespace ui::dialog_detail
