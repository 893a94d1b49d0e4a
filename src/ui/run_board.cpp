#include "ui/run_board.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/terminal/console.hpp"
#include "text/display_columns.hpp"
#include "text/time_text.hpp"

namespace {

constexpr std::size_t kNameColumns = 40;

struct TerminalSize {
    std::size_t rows = 24;
    std::size_t columns = 80;
};

// Read before each redraw, so a resized terminal is drawn for at once.
TerminalSize terminal_size() {
    TerminalSize size;
    winsize window{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0) {
        if (window.ws_row > 0) size.rows = window.ws_row;
        if (window.ws_col > 0) size.columns = window.ws_col;
    }
    return size;
}

}  // namespace

bool RunBoard::wanted() {
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && term != nullptr && *term != '\0' &&
           std::strcmp(term, "dumb") != 0;
}

// Erasing line by line, never the whole screen from its top corner: some terminals (tmux)
// move a screen erased that way into the scrollback, which would fill it with old boards.
std::string RunBoard::back_to_top() const {
    if (drawn_lines_ == 0) return {};
    return "\r\x1b[" + std::to_string(drawn_lines_) + "A";
}

// From the cursor down, erases `count` lines and comes back to where it started.
std::string RunBoard::erase_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += i + 1 < count ? "\x1b[2K\x1b[B" : "\x1b[2K";
    if (count > 1) text += "\x1b[" + std::to_string(count - 1) + "A";
    return text;
}

void RunBoard::draw(const std::vector<Row>& rows) {
    const TerminalSize size = terminal_size();
    // A board taller than the terminal less one row scrolls the screen at each redraw and
    // pushes the finished blocks out of the scrollback: the rest is summed up in its last row.
    const std::size_t most = std::max<std::size_t>(size.rows - 1, 1);
    const std::size_t shown = rows.size() <= most ? rows.size() : most - 1;
    std::vector<std::string> names;
    std::size_t name_width = 0;
    for (std::size_t i = 0; i < shown; ++i) {
        names.emplace_back(cut_to_columns(display_text(rows[i].name), kNameColumns));
        name_width = std::max(name_width, columns(names.back()));
    }
    // A line as wide as the terminal would wrap and break the count of lines to clear.
    const std::size_t width = size.columns - 1;
    std::string screen = back_to_top();
    for (std::size_t i = 0; i < shown; ++i) {
        std::string line = "  " + names[i];
        line.append(name_width - columns(names[i]) + 2, ' ');
        std::string step = rows[i].step != nullptr ? rows[i].step : "starting";
        step.resize(std::max<std::size_t>(step.size(), 9), ' ');
        // Said at once, so the operator sees the interrupt was heard and waits instead of
        // pressing again (a third press kills Terraform and loses its state).
        if (rows[i].stopping) step += "stopping ";
        line += step + ticker_time_text(rows[i].elapsed_seconds);
        screen.append(cut_to_columns(line, width));
        screen += "\x1b[K\n";
    }
    if (shown < rows.size()) {
        const std::string more =
            "  \u2026 and " + std::to_string(rows.size() - shown) + " more running";
        screen.append(cut_to_columns(more, width));
        screen += "\x1b[K\n";
    }
    const int drawn = static_cast<int>(shown < rows.size() ? shown + 1 : shown);
    if (drawn_lines_ > drawn) screen += erase_lines(drawn_lines_ - drawn);
    drawn_lines_ = drawn;
    platform::write_out(screen);
}

void RunBoard::clear() {
    if (drawn_lines_ == 0) return;
    const std::string text = back_to_top() + erase_lines(drawn_lines_);
    drawn_lines_ = 0;
    try {
        platform::write_out(text);
    } catch (const std::exception&) {
        // A terminal that went away needs no clearing.
    }
}
