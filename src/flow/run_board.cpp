#include "flow/run_board.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/terminal/console.hpp"
#include "platform/terminal/visible_text.hpp"
#include "text/display_columns.hpp"
#include "text/time_text.hpp"

namespace {

constexpr std::size_t kNameColumns = 40;

std::size_t terminal_width() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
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
    std::vector<std::string> names;
    std::size_t name_width = 0;
    for (const Row& row : rows) {
        names.push_back(std::string(cut_to_columns(platform::visible_text(row.name), kNameColumns)));
        name_width = std::max(name_width, columns(names.back()));
    }
    // A line as wide as the terminal would wrap and break the count of lines to clear.
    const std::size_t width = terminal_width() - 1;
    std::string screen = back_to_top();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string line = "  " + names[i];
        line.append(name_width - columns(names[i]) + 2, ' ');
        std::string step = rows[i].step != nullptr ? rows[i].step : "starting";
        step.resize(std::max<std::size_t>(step.size(), 9), ' ');
        line += step + ticker_time_text(rows[i].elapsed_seconds);
        screen.append(cut_to_columns(line, width));
        screen += "\x1b[K\n";
    }
    const int drawn = static_cast<int>(rows.size());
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
