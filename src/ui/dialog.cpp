// The checkbox-list and radio-list dialogs on ncurses.
#include "ui/dialog.hpp"

#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "platform/signals/interrupt.hpp"
#include "ui/dialog_colors.hpp"
#include "ui/dialog_list.hpp"
#include "ui/dialog_screen.hpp"
#include "ui/dialog_text.hpp"

namespace ui {
namespace {

using dialog_detail::Button;
using dialog_detail::ColourDepth;
using dialog_detail::Focus;
using dialog_detail::Key;
using dialog_detail::ListKind;
using dialog_detail::ListState;
using dialog_detail::Outcome;
using dialog_detail::Rgb;

// Control keys arrive as the letter's place in the alphabet: C is 3, L is 12, Z is 26.
constexpr int kCtrlC = 3;
constexpr int kCtrlL = 12;
constexpr int kCtrlZ = 26;

// Ctrl-Z, which raw mode delivers as a key: the job is suspended as in any full-screen tool,
// the terminal given back as it was first; on `fg` the dialog takes it again and redraws.
void suspend_the_job() {
    // Saves the modes curses has set before endwin gives the terminal back; reset_prog_mode
    // restores exactly these once the job is continued.
    def_prog_mode();
    endwin();
    kill(0, SIGTSTP);  // our whole process group, as the terminal's Ctrl-Z would stop it
    reset_prog_mode();
    // The shell has written over the screen meanwhile, which curses cannot know, so the next
    // refresh has to repaint everything instead of only the differences.
    clearok(curscr, TRUE);
}
constexpr int kCtrlN = 14;
constexpr int kCtrlP = 16;
constexpr int kEscape = 27;
constexpr int kWheelRows = 3;

// The smallest dialog that still shows one list row and both buttons.
constexpr int kMinDialogWidth = 24;
// Both labels must stay equally wide, eight columns each: button_width measures only this one, and
// the layout and the mouse hits use the figure for Cancel too.
constexpr const wchar_t* kOkLabel = L"<  OK  >";
constexpr const wchar_t* kCancelLabel = L"<Cancel>";

// Colour pairs, one per drawn part.
enum Pair : short {
    // Numbering starts at 1 because curses keeps pair 0 for the terminal's default colours.
    kPairScreen = 1,
    kPairDialog,
    kPairTitle,
    kPairBody,
    kPairShadow,
    kPairHighlight,
};

// A colour left unset is not an error: Looks puts its built-in colour for that part in its place.
struct PartColours {
    std::optional<Rgb> fg;
    std::optional<Rgb> bg;
};

struct Theme {
    PartColours dialog, title, body, shadow;
};

// The foreground is parsed first, so when both colours are bad its error is the one reported.
Expected<PartColours> part_colours(const std::string& fg, const std::string& bg) {
    const auto foreground = dialog_detail::parse_colour(fg);
    if (!foreground) return tl::unexpected(foreground.error());
    const auto background = dialog_detail::parse_colour(bg);
    if (!background) return tl::unexpected(background.error());
    return PartColours{*foreground, *background};
}

// Parsed before the terminal is touched, so that a bad colour fails cleanly; the first bad
// colour, in the order of the parts, is the one named.
Expected<Theme> theme_from(const std::optional<DialogStyle>& style) {
    Theme theme;
    if (!style) return theme;
    // Each result sits beside the field it belongs to. All parts are parsed while the array is
    // built; the loop then copies them into the local theme and gives up at the first error, so a
    // half-filled theme never leaves this function.
    const std::pair<PartColours*, Expected<PartColours>> parts[] = {
        {&theme.dialog, part_colours(style->dialog_fg, style->dialog_bg)},
        {&theme.title, part_colours(style->frame_label_fg, style->frame_label_bg)},
        {&theme.body, part_colours(style->body_fg, style->body_bg)},
        {&theme.shadow, part_colours(style->shadow_fg, style->shadow_bg)}};
    for (const auto& [part, colours] : parts) {
        if (!colours) return tl::unexpected(colours.error());
        *part = *colours;
    }
    return theme;
}

// The attributes of each part on this terminal.
class Looks {
  public:
    // Needs a started session, since colour pairs can only be set up once curses has its colours
    // running. Without colours it returns before making any pair, and the accessors below then
    // rely on attributes such as bold and reverse alone.
    Looks(const Theme& theme, const dialog_detail::TerminalSession& session)
        : colours_(session.colour_depth() != ColourDepth::kNone) {
        if (!colours_) return;
        const ColourDepth depth = session.colour_depth();
        // In curses -1 means the terminal's own default colour, which is accepted only where
        // default colours are enabled; elsewhere the screen around the dialog is white on black.
        const int terminal_fg = session.default_colours() ? -1 : COLOR_WHITE;
        const int terminal_bg = session.default_colours() ? -1 : COLOR_BLACK;
        const auto pick = [depth](const std::optional<Rgb>& colour, int fallback) {
            return colour ? dialog_detail::terminal_colour(*colour, depth) : fallback;
        };
        // The facility's own look: dark text on a light grey dialog, a blue title.
        init_extended_pair(kPairScreen, terminal_fg, terminal_bg);
        init_extended_pair(kPairDialog, pick(theme.dialog.fg, COLOR_BLACK),
                           pick(theme.dialog.bg, COLOR_WHITE));
        init_extended_pair(kPairTitle, pick(theme.title.fg, COLOR_BLUE),
                           pick(theme.title.bg, COLOR_WHITE));
        init_extended_pair(kPairBody, pick(theme.body.fg, COLOR_BLACK),
                           pick(theme.body.bg, COLOR_WHITE));
        init_extended_pair(kPairShadow, pick(theme.shadow.fg, COLOR_BLACK),
                           pick(theme.shadow.bg, COLOR_BLACK));
        init_extended_pair(kPairHighlight, COLOR_WHITE, COLOR_BLUE);
        // Bold belongs to the built-in title look: a style that sets either title colour gets
        // exactly its colours, without bold. Without colours this line is not reached and the
        // title stays bold.
        title_bold_ = !theme.title.fg && !theme.title.bg;
    }

    bool colours() const { return colours_; }
    chtype screen() const { return pair(kPairScreen); }
    chtype dialog() const { return pair(kPairDialog); }
    chtype title() const { return pair(kPairTitle) | (title_bold_ || !colours_ ? A_BOLD : 0); }
    chtype body() const { return pair(kPairBody); }
    chtype shadow() const { return pair(kPairShadow); }
    // Reverse video replaces the colours where there are none, so the cursor row and the focused
    // button still stand out.
    chtype highlight() const { return colours_ ? pair(kPairHighlight) | A_BOLD : A_REVERSE; }
    // The cursor row while the buttons have the focus.
    chtype resting_cursor() const { return body() | A_UNDERLINE; }

  private:
    // Pairs are uninitialised when colours_ is false, so their numbers must not reach the screen
    // then.
    chtype pair(short number) const { return colours_ ? COLOR_PAIR(number) : A_NORMAL; }

    bool colours_;
    bool title_bold_ = true;
};

// Positions in screen cells, shared by draw and on_mouse so that a click lands on what was drawn.
// When fits is false only the needed sizes and the wrapped text have been filled in; the positions
// are still zero and must not be used.
struct Layout {
    bool fits = false;
    int needed_width = 0;
    int needed_height = 0;
    int top = 0, left = 0, height = 0, width = 0;
    std::vector<std::wstring> text;
    int list_top = 0;   // row of the list's upper border
    int list_rows = 0;  // entries shown at once
    int row_left = 0;   // first column of an entry row
    int row_width = 0;
    int buttons_row = 0;
    int ok_left = 0, cancel_left = 0;
};

int button_width() {
    return dialog_detail::display_width(kOkLabel);
}

// Rows: frame, text, list border, entries, list border, separator, buttons, frame. The
// shadow takes one more row below and two more columns on the right.
Layout lay_out(int screen_rows, int screen_cols, const std::wstring& title,
               const std::wstring& text, int widest_label, std::size_t entries) {
    Layout layout;
    // A label needs 12 more columns: 6 outside the entry row, 2 of blank margin inside it and 4
    // for the tick box. A label of 20 thus asks for a width of 32, which gives a row of 26 and a
    // fitted text of 24.
    int wanted = std::max({widest_label + 12, dialog_detail::display_width(title) + 8,
                           2 * button_width() + 8, kMinDialogWidth});
    // This first wrap, at a width beyond ordinary terminals, only measures how wide the text would
    // like to be; the wrap that is shown comes after the width is settled.
    for (const auto& line : dialog_detail::wrap(text, 1000)) {
        wanted = std::max(wanted, dialog_detail::display_width(line) + 4);
    }
    // Four columns stay outside the dialog: two for the shadow and, at full width, one blank on
    // each side.
    const int width = std::min(wanted, screen_cols - 4);
    // Clamped to the minimum so that the text is wrapped at a usable width, and needed_height
    // means something, even on a terminal that is too narrow.
    const int text_width = std::max(width, kMinDialogWidth) - 4;
    layout.text = dialog_detail::wrap(text, text_width);
    layout.needed_width = kMinDialogWidth + 4;
    // The 8 rows besides the text are two of frame, two of list border, the separator, the
    // buttons, one entry and the shadow.
    layout.needed_height = static_cast<int>(layout.text.size()) + 8;
    if (width < kMinDialogWidth || screen_cols < layout.needed_width ||
        screen_rows < layout.needed_height) {
        return layout;
    }
    // Leave a blank row above the dialog when there is room for it.
    const int room = screen_rows - 1 - (screen_rows >= layout.needed_height + 2 ? 2 : 0);
    const int fixed = static_cast<int>(layout.text.size()) + 6;
    // An empty list still gets one blank row, so its border never collapses.
    const int wanted_rows = std::max<int>(static_cast<int>(entries), 1);
    // The entries take what the fixed rows leave. With 24 screen rows, 2 lines of text and 30
    // entries, room is 21 and fixed is 8, so 13 entries show at once, the height is 21 and the top
    // is row 1. The height check above guarantees at least one row here.
    layout.list_rows = std::min(wanted_rows, room - fixed);
    layout.height = fixed + layout.list_rows;
    layout.width = width;
    layout.top = std::max((screen_rows - 1 - layout.height) / 2, 0);
    layout.left = std::max((screen_cols - 2 - layout.width) / 2, 0);
    layout.list_top = layout.top + 1 + static_cast<int>(layout.text.size());
    layout.row_left = layout.left + 3;
    layout.row_width = layout.width - 6;
    layout.buttons_row = layout.top + layout.height - 2;
    // The space inside the frame is split into three equal gaps around the two buttons. At width
    // 24 that is (24 - 2 - 16) / 3 = 2, which puts OK at left + 3 and Cancel at left + 13.
    const int gap = std::max((layout.width - 2 - 2 * button_width()) / 3, 1);
    layout.ok_left = layout.left + 1 + gap;
    layout.cancel_left = layout.ok_left + button_width() + gap;
    layout.fits = true;
    return layout;
}

void fill(int row, int col, int count, chtype look) {
    if (count > 0) mvhline(row, col, ' ' | look, count);
}

// Writes the whole string without clipping, so the caller must have wrapped or fitted it to its
// space. The attributes are reset afterwards so that the look does not leak into later drawing.
void put(int row, int col, const std::wstring& text, chtype look) {
    attrset(look);
    mvaddnwstr(row, col, text.c_str(), static_cast<int>(text.size()));
    attrset(A_NORMAL);
}

// Height and width include the corners, which is why the lines between them are two cells shorter;
// both must be at least 2.
void frame(int top, int left, int height, int width, chtype look) {
    attrset(look);
    mvaddch(top, left, ACS_ULCORNER);
    mvhline(top, left + 1, ACS_HLINE, width - 2);
    mvaddch(top, left + width - 1, ACS_URCORNER);
    mvvline(top + 1, left, ACS_VLINE, height - 2);
    mvvline(top + 1, left + width - 1, ACS_VLINE, height - 2);
    mvaddch(top + height - 1, left, ACS_LLCORNER);
    mvhline(top + height - 1, left + 1, ACS_HLINE, width - 2);
    mvaddch(top + height - 1, left + width - 1, ACS_LRCORNER);
    attrset(A_NORMAL);
}

// The labels run parallel to the caller's entries: an index from ListState means the same entry in
// both, so neither may be sorted or filtered on its own.
struct DialogText {
    std::wstring title;
    std::wstring text;
    std::vector<std::wstring> labels;
    int widest_label = 0;
};

// How an entry row is marked: the cursor's row is highlighted while the list has the focus.
enum class RowMark { kPlain, kHighlight, kRestingCursor };

struct ListRow {
    std::wstring text;  // tick box and label, fitted to the row
    RowMark mark = RowMark::kPlain;
};

// The entry rows in view, top to bottom: what each shows and how it is marked.
std::vector<ListRow> list_rows(const DialogText& content, const Layout& layout,
                               const ListState& state, ListKind kind, wchar_t ellipsis) {
    const wchar_t* ticked = kind == ListKind::kChecklist ? L"[x] " : L"(*) ";
    const wchar_t* unticked = kind == ListKind::kChecklist ? L"[ ] " : L"( ) ";
    std::vector<ListRow> rows;
    for (int row = 0; row < layout.list_rows; ++row) {
        const std::size_t index = state.top() + static_cast<std::size_t>(row);
        // Reached when there are fewer entries than rows, as with an empty list, whose single row
        // is left blank.
        if (index >= state.size()) break;
        const RowMark mark = index != state.cursor()         ? RowMark::kPlain
                             : state.focus() == Focus::kList ? RowMark::kHighlight
                                                             : RowMark::kRestingCursor;
        const std::wstring line =
            std::wstring(state.chosen(index) ? ticked : unticked) + content.labels[index];
        // Two columns narrower than the row: draw starts the text one column in, so a blank cell
        // remains at each end of the highlight.
        rows.push_back({dialog_detail::fit(line, layout.row_width - 2, ellipsis), mark});
    }
    return rows;
}

void draw(const DialogText& content, const Layout& layout, const ListState& state, ListKind kind,
          const Looks& looks, wchar_t ellipsis) {
    // The background has to be set before erase, which fills the screen with it.
    bkgdset(' ' | looks.screen());
    erase();
    if (!layout.fits) {
        put(0, 0,
            dialog_detail::fit(L"The terminal is too small for the dialog; enlarge it, or press "
                               L"Esc to cancel.",
                               COLS, ellipsis),
            looks.screen());
        refresh();
        return;
    }
    const int top = layout.top, left = layout.left, height = layout.height, width = layout.width;

    if (looks.colours()) {
        // The shadow is shifted one row down and two columns right of the dialog. Without colours
        // it is left out, as its cells would be plain blanks.
        for (int row = top + 1; row <= top + height; ++row) {
            fill(row, left + width, 2, looks.shadow());
        }
        fill(top + height, left + 2, width, looks.shadow());
    }
    // Painted from the outside in: dialog, frame, title, body, list, then the marks on the
    // borders. Later parts overwrite earlier ones, so this order has to be kept.
    for (int row = top; row < top + height; ++row) fill(row, left, width, looks.dialog());
    frame(top, left, height, width, looks.dialog());

    const std::wstring title = dialog_detail::fit(L" " + content.title + L" ", width - 4, ellipsis);
    // Centred on the upper border, over the line that frame has just drawn there. The fit to width
    // - 4 keeps it clear of the corners.
    put(top, left + (width - dialog_detail::display_width(title)) / 2, title, looks.title());

    // The body: the text and the list.
    const int body_rows = static_cast<int>(layout.text.size()) + layout.list_rows + 2;
    // Covers the text, the entries and the two list borders, and stops above the separator, which
    // keeps the dialog's own look.
    for (int row = top + 1; row <= top + body_rows; ++row) {
        fill(row, left + 1, width - 2, looks.body());
    }
    for (std::size_t i = 0; i < layout.text.size(); ++i) {
        put(top + 1 + static_cast<int>(i), left + 2, layout.text[i], looks.body());
    }
    frame(layout.list_top, left + 2, layout.list_rows + 2, width - 4, looks.body());

    const std::vector<ListRow> rows = list_rows(content, layout, state, kind, ellipsis);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const chtype look = rows[row].mark == RowMark::kPlain       ? looks.body()
                            : rows[row].mark == RowMark::kHighlight ? looks.highlight()
                                                                    : looks.resting_cursor();
        const int y = layout.list_top + 1 + static_cast<int>(row);
        fill(y, layout.row_left, layout.row_width, look);
        put(y, layout.row_left + 1, rows[row].text, look);
    }

    // Where the view is: arrows for hidden entries, and the cursor's position.
    const int bottom = layout.list_top + layout.list_rows + 1;
    // The arrows replace a cell of the list's border, so they can only be drawn after it.
    if (state.top() > 0) mvaddch(layout.list_top, left + 4, ACS_UARROW | looks.body());
    if (state.top() + static_cast<std::size_t>(layout.list_rows) < state.size()) {
        mvaddch(bottom, left + 4, ACS_DARROW | looks.body());
    }
    if (state.size() > 0) {
        const std::wstring position = L" " + std::to_wstring(state.cursor() + 1) + L"/" +
                                      std::to_wstring(state.size()) + L" ";
        const int col = left + width - 4 - dialog_detail::display_width(position);
        // Left out when it would reach the down arrow at left + 4. At width 24 the position " 1/3
        // " takes 5 columns and starts at left + 15, so it is shown.
        if (col > left + 5) put(bottom, col, position, looks.body());
    }

    // The separator and the buttons.
    const int separator = top + height - 3;
    attrset(looks.dialog());
    // The tees replace cells of the outer frame's sides, joining the separator to it.
    mvaddch(separator, left, ACS_LTEE);
    mvhline(separator, left + 1, ACS_HLINE, width - 2);
    mvaddch(separator, left + width - 1, ACS_RTEE);
    attrset(A_NORMAL);
    const bool buttons_focused = state.focus() == Focus::kButtons;
    const auto button_look = [&](Button button) {
        // The selected button stays marked while the list has the focus, but in a different look
        // from the focused one, so the user can tell where keys go.
        if (state.button() != button) return looks.dialog();
        return buttons_focused ? looks.highlight() : looks.dialog() | A_BOLD | A_REVERSE;
    };
    put(layout.buttons_row, layout.ok_left, kOkLabel, button_look(Button::kOk));
    put(layout.buttons_row, layout.cancel_left, kCancelLabel, button_look(Button::kCancel));

    // Where the terminal's cursor rests (for terminals that cannot hide it).
    if (buttons_focused) {
        move(layout.buttons_row,
             (state.button() == Button::kOk ? layout.ok_left : layout.cancel_left) + 1);
    } else if (state.size() > 0) {
        // The row's text starts at row_left + 1 with the opening bracket, so the cursor rests on
        // the mark inside the tick box. The move comes last because refresh leaves the terminal's
        // cursor wherever curses last had it.
        move(layout.list_top + 1 + static_cast<int>(state.cursor() - state.top()),
             layout.row_left + 2);
    }
    refresh();
}

// A key as get_wch() gives it: its kind (OK or KEY_CODE_YES) and its code.
struct KeyPress {
    int kind;
    wint_t code;
};

// Waits for the next key, or says why none can come. Ctrl-C typed in the dialog and SIGINT
// sent to the process both end the dialog as an interrupt.
Expected<KeyPress> next_key() {
    for (;;) {
        // Checked on every turn, before reading: a signal that cuts the wait below short comes
        // back here and leaves as an exception.
        platform::throw_if_interrupted();
        wint_t code = 0;
        const int kind = get_wch(&code);
        // ERR is treated as no key yet, not as a failure; only the wait below can tell that the
        // terminal is gone.
        if (kind != ERR) return KeyPress{kind, code};
        pollfd fds[1] = {{STDIN_FILENO, POLLIN, 0}};
        // The timeout only bounds the wait for a resize, which ncurses reports as a key.
        const int ready = platform::wait_interruptibly(fds, 1, 500);
        if (ready < 0) {
            if (errno == EINTR) continue;  // an interrupt: thrown above
            return error(ErrorKind::kFailed,
                         "cannot wait for a key: " + std::generic_category().message(errno));
        }
        // Hang-up counts only once nothing is left to read, so keys typed before the terminal
        // closed are still delivered. After a plain timeout revents is 0 and the loop simply tries
        // again.
        if ((fds[0].revents & POLLIN) == 0 && (fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            return error(ErrorKind::kEndOfInput,
                         "the terminal was closed while the dialog was shown");
        }
    }
}

std::optional<Key> key_from(int kind, wint_t code) {
    using Type = Key::Type;
    // The kind must be tested first, because function keys and characters share numbers: KEY_UP is
    // 259 in ncurses, which as a character is U+0103.
    if (kind == KEY_CODE_YES) {
        switch (code) {
            case KEY_UP:
                return Key{Type::kUp};
            case KEY_DOWN:
                return Key{Type::kDown};
            case KEY_PPAGE:
                return Key{Type::kPageUp};
            case KEY_NPAGE:
                return Key{Type::kPageDown};
            case KEY_HOME:
            // Depending on the terminal, Home and End can be reported as the keypad's corner keys
            // or as Find and Select, so these names are taken as the same keys.
            case KEY_A1:
            case KEY_FIND:
                return Key{Type::kHome};
            case KEY_END:
            case KEY_C1:
            case KEY_SELECT:
                return Key{Type::kEnd};
            case KEY_LEFT:
                return Key{Type::kLeft};
            case KEY_RIGHT:
                return Key{Type::kRight};
            case KEY_BTAB:
                return Key{Type::kBackTab};
            case KEY_ENTER:
                return Key{Type::kEnter};
            default:
                return std::nullopt;
        }
    }
    switch (code) {
        case L'\t':
            return Key{Type::kTab};
        case L'\r':
        case L'\n':
            return Key{Type::kEnter};
        case kEscape:
            return Key{Type::kEscape};
        case L' ':
            return Key{Type::kSpace};
        case kCtrlP:
            return Key{Type::kUp};
        case kCtrlN:
            return Key{Type::kDown};
        default:
            break;
    }
    // Comes after the switch because a space is printable too and has to remain kSpace. Control
    // characters without a meaning here, and function keys not listed above, yield nothing and are
    // ignored by run_list.
    if (std::iswprint(code) != 0) return Key{Type::kCharacter, static_cast<wchar_t>(code)};
    return std::nullopt;
}

// A mouse event: a click on an entry or a button, or the wheel.
Outcome on_mouse(const Layout& layout, ListState& state) {
    MEVENT event{};
    // getmouse runs before the layout is looked at, so the event leaves the curses queue even when
    // there is nothing on screen to click.
    if (getmouse(&event) != OK || !layout.fits) return Outcome::kContinue;
    // Curses reports the wheel as buttons: 4 for a turn up, 5 for a turn down.
    if ((event.bstate & BUTTON4_PRESSED) != 0) {
        state.scroll_by(-kWheelRows);
        return Outcome::kContinue;
    }
    if ((event.bstate & BUTTON5_PRESSED) != 0) {
        state.scroll_by(kWheelRows);
        return Outcome::kContinue;
    }
    if ((event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) == 0) return Outcome::kContinue;
    // list_top is the border, so the line under it is row 0. Adding state.top() turns the row into
    // an entry index: row 2 in a list scrolled down by 5 is entry 7.
    const int row = event.y - layout.list_top - 1;
    if (row >= 0 && row < layout.list_rows && event.x >= layout.row_left &&
        event.x < layout.row_left + layout.row_width) {
        state.click_entry(state.top() + static_cast<std::size_t>(row));
        return Outcome::kContinue;
    }
    if (event.y == layout.buttons_row) {
        // The right bound is exclusive: with OK at column 10 and 8 wide, columns 10 to 17 count.
        if (event.x >= layout.ok_left && event.x < layout.ok_left + button_width()) {
            return state.click_button(Button::kOk);
        }
        if (event.x >= layout.cancel_left && event.x < layout.cancel_left + button_width()) {
            return state.click_button(Button::kCancel);
        }
    }
    return Outcome::kContinue;
}

// Shows one list dialog; the chosen entries' indexes on OK, nothing on Cancel, or why it
// could not be shown.
Expected<std::optional<std::vector<std::size_t>>> run_list(ListKind kind, const std::string& title,
                                                           const std::string& text,
                                                           const std::vector<DialogEntry>& entries,
                                                           const std::optional<DialogStyle>& style,
                                                           bool colour) {
    const Expected<Theme> theme = theme_from(style);
    if (!theme) return tl::unexpected(theme.error());
    // Has to come before Looks and the layout, since colour pairs, LINES and COLS depend on curses
    // running. It is held until this function is left, by return or by exception.
    const auto session = dialog_detail::TerminalSession::start(colour);
    if (!session) return tl::unexpected(session.error());
    const Looks looks(*theme, **session);
    const wchar_t ellipsis = (*session)->utf8() ? L'\u2026' : L'~';

    DialogText content{dialog_detail::to_wide(title), dialog_detail::to_wide(text), {}, 0};
    for (const auto& entry : entries) {
        content.labels.push_back(dialog_detail::to_wide(entry.label));
        content.widest_label =
            std::max(content.widest_label, dialog_detail::display_width(content.labels.back()));
    }
    ListState state(kind, content.labels);

    // Reads LINES and COLS afresh on each call, as curses updates them when the terminal is
    // resized.
    const auto layout_now = [&] {
        return lay_out(LINES, COLS, content.title, content.text, content.widest_label,
                       entries.size());
    };
    Layout layout = layout_now();
    // Too small at the start is an error the caller can act on. Once the dialog is up, a shrunken
    // terminal only gets the notice in draw, and the state is kept until it is enlarged again. For
    // one line of text the message asks for 28x9.
    if (!layout.fits) {
        return error(ErrorKind::kFailed,
                     "the terminal is too small for the dialog: it needs at least " +
                         std::to_string(layout.needed_width) + "x" +
                         std::to_string(layout.needed_height) + " characters, the terminal has " +
                         std::to_string(COLS) + "x" + std::to_string(LINES));
    }
    for (;;) {
        // Done before drawing so that the scroll position agrees with the rows about to be shown.
        // Skipped while nothing fits, as list_rows would be 0.
        if (layout.fits) state.set_visible_rows(layout.list_rows);
        draw(content, layout, state, kind, looks, ellipsis);
        const Expected<KeyPress> next = next_key();
        if (!next) return tl::unexpected(next.error());
        const int kind_of_key = next->kind;
        const wint_t code = next->code;
        Outcome outcome = Outcome::kContinue;
        if (kind_of_key == KEY_CODE_YES && code == KEY_RESIZE) {
            layout = layout_now();
            continue;
        }
        if (kind_of_key == KEY_CODE_YES && code == KEY_MOUSE) {
            outcome = on_mouse(layout, state);
        } else if (kind_of_key == OK && code == kCtrlC) {
            // The same exception path as SIGINT in next_key, so callers see one kind of interrupt
            // however it came.
            throw platform::Interrupted{};
        } else if (kind_of_key == OK && code == kCtrlL) {
            // Forces the next draw to repaint the whole screen, for when other output has spoilt
            // it.
            clearok(curscr, TRUE);
        } else if (kind_of_key == OK && code == kCtrlZ) {
            suspend_the_job();
            layout = layout_now();  // the terminal may have changed size meanwhile
        } else if (const auto key = key_from(kind_of_key, code)) {
            // While the terminal is too small only a way out is taken.
            if (!layout.fits && key->type != Key::Type::kEscape) continue;
            outcome = state.handle(*key, ListState::Clock::now());
        }
        // A value means OK, even if it holds no indexes; an empty optional means Cancel. Any other
        // outcome goes round again and redraws.
        if (outcome == Outcome::kConfirm) return std::optional(state.result());
        if (outcome == Outcome::kCancel) return std::nullopt;
    }
}

// Turns the indexes run_list returns into the entries' values. The available flag is only
// reported: neither dialog method consults it, so asking first is up to the caller.
class TerminalDialogs final : public Dialogs {
  public:
    TerminalDialogs(bool available, bool colour) : available_(available), colour_(colour) {}

    bool available() const override { return available_; }

    Expected<std::optional<std::vector<std::string>>> checklist(
        const std::string& title, const std::string& text, const std::vector<DialogEntry>& entries,
        const std::optional<DialogStyle>& style) override {
        const auto chosen = run_list(ListKind::kChecklist, title, text, entries, style, colour_);
        if (!chosen) return tl::unexpected(chosen.error());
        // Cancel is a success without a value, kept apart from the error above, which says the
        // dialog could not be shown or completed.
        if (!*chosen) return std::nullopt;
        std::vector<std::string> values;
        for (std::size_t index : **chosen) values.push_back(entries[index].value);
        return std::optional(std::move(values));
    }

    Expected<std::optional<std::string>> radiolist(
        const std::string& title, const std::string& text, const std::vector<DialogEntry>& entries,
        const std::optional<DialogStyle>& style) override {
        const auto chosen = run_list(ListKind::kRadiolist, title, text, entries, style, colour_);
        if (!chosen) return tl::unexpected(chosen.error());
        // OK with nothing chosen, as in an empty list, counts as a cancel; the check also guards
        // front() below, which needs an element.
        if (!*chosen || (*chosen)->empty()) return std::nullopt;
        return std::optional(entries[(*chosen)->front()].value);
    }

  private:
    const bool available_;
    const bool colour_;
};

}  // namespace

Dialogs& terminal_dialogs(bool available, bool colour) {
    // Fixed instances, none with state of its own: which one a run uses is its setting.
    static TerminalDialogs kinds[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    // The index packs the two flags in the order of the array: available without colour is 2 + 0,
    // the third instance. The reference stays valid for later calls, as the instances are static.
    return kinds[(available ? 2 : 0) + (colour ? 1 : 0)];
}

}  // namespace ui
