#pragma once

// The terminal taken over by a dialog: ncurses started on standard input and output in raw
// mode, and the terminal given back as it was when the session ends, however it ends.

#include <memory>
#include <string>

#include "model/error.hpp"
#include "ui/dialog_colors.hpp"

namespace ui::dialog_detail {

// Looks `term` up in the terminal database without touching the terminal: 1 described (a
// hardcopy terminal included), 0 not described, -1 no database at all.
int terminal_description_status(const char* term);

// Sets LC_CTYPE from the environment (labels may be UTF-8) and puts the previous setting
// back on destruction.
class ScopedCtypeLocale {
  public:
    ScopedCtypeLocale();
    ~ScopedCtypeLocale();
    ScopedCtypeLocale(const ScopedCtypeLocale&) = delete;
    ScopedCtypeLocale& operator=(const ScopedCtypeLocale&) = delete;

  private:
    std::string previous_;
};

class TerminalSession {
  public:
    // The terminal taken over, or why no full-screen dialog can be shown: standard input or
    // output is not a terminal, TERM is unset or unknown, or the terminal cannot position its
    // cursor. Without `colour`, the screen uses none.
    static Expected<std::unique_ptr<TerminalSession>> start(bool colour);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    ColourDepth colour_depth() const { return depth_; }
    // Whether use_default_colors() took, so that -1 means the terminal's own colour.
    bool default_colours() const { return default_colours_; }
    bool utf8() const { return utf8_; }

  private:
    TerminalSession() = default;
    Expected<void> take_over(bool colour);

    // Ends ncurses and frees its screen; a member of its own so that it also runs when the
    // session fails to start after newterm().
    struct Screen {
        void* screen = nullptr;
        ~Screen();
    };

    ScopedCtypeLocale locale_;
    Screen screen_;
    ColourDepth depth_ = ColourDepth::kNone;
    bool default_colours_ = false;
    bool utf8_ = false;
};

}  // namespace ui::dialog_detail
