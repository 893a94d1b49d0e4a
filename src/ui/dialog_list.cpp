/*
 * Holds the cursor, view, ticks and focus of a list dialog, and changes them in answer to keys,
 * clicks and the wheel. Keys go through one dispatcher, which moves the cursor, the focus or the
 * button and reports whether the dialog goes on, is confirmed or is cancelled. Cursor moves end in
 * one function that also adjusts the view, so the cursor stays on a shown row; the wheel works the
 * other way round and pulls the cursor along with the view. The chosen entries are read out
 * separately, once the outcome is to confirm.
 */
#include "ui/dialog_list.hpp"

#include <algorithm>
#include <cwctype>

namespace ui::dialog_detail {
namespace {

// Letters typed within this time of each other form one prefix ("pr" finds "prod/...").
constexpr auto kTypeAheadPause = std::chrono::milliseconds(1000);

// Folds by the LC_CTYPE in force, so which letters count as equal regardless of case depends on
// the locale.
wchar_t fold(wchar_t c) {
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

}  // namespace

// chosen_ is sized from labels_, not from the moved-from parameter; this relies on labels_ being
// declared before chosen_ in the class.
ListState::ListState(ListKind kind, std::vector<std::wstring> labels)
    : kind_(kind), labels_(std::move(labels)), chosen_(labels_.size(), false) {
    // With no entries the buttons hold the focus from the start, so Space presses a button instead
    // of ticking an entry that does not exist.
    if (labels_.empty()) focus_ = Focus::kButtons;
}

// At least one row is kept so that the view arithmetic never works with zero or negative rows.
// Moving to the current cursor changes no entry but fits the view to the new height.
void ListState::set_visible_rows(int rows) {
    rows_ = std::max(rows, 1);
    move_to(cursor_);
}

void ListState::focus_list() {
    if (!labels_.empty()) focus_ = Focus::kList;
}

// Clamps the index, then shifts the view just far enough to show it. With 10 entries, 4 rows and
// the view at 0, moving to 6 puts the top at 6 + 1 - 4 = 3, showing entries 3 to 6. If the rows
// then grow to 8, the last step pulls the top back to 10 - 8 = 2.
void ListState::move_to(std::size_t index) {
    if (labels_.empty()) return;
    cursor_ = std::min(index, labels_.size() - 1);
    const auto rows = static_cast<std::size_t>(rows_);
    if (cursor_ < top_) top_ = cursor_;
    if (cursor_ >= top_ + rows) top_ = cursor_ + 1 - rows;
    // Never leave empty rows below the last entry while earlier ones are hidden.
    if (labels_.size() >= rows)
        top_ = std::min(top_, labels_.size() - rows);
    else
        top_ = 0;
}

// Works in signed numbers so that a step above the first entry stops at 0 instead of wrapping:
// from cursor 2, a step of -9 gives -7, clamped to 0. For an empty list last is -1, and raising it
// to 0 keeps the bounds of the clamp in order.
void ListState::move_by(long delta) {
    const long last = static_cast<long>(labels_.size()) - 1;
    const long target = std::clamp(static_cast<long>(cursor_) + delta, 0L, std::max(last, 0L));
    move_to(static_cast<std::size_t>(target));
}

void ListState::toggle(std::size_t index) {
    if (index >= labels_.size()) return;
    if (kind_ == ListKind::kChecklist) {
        chosen_[index] = !chosen_[index];
    } else {
        // Clearing every mark first keeps at most one entry marked. Choosing the marked entry
        // again leaves it marked, so a radio mark can be moved but not taken off.
        std::fill(chosen_.begin(), chosen_.end(), false);
        chosen_[index] = true;
    }
}

bool ListState::starts_with(std::size_t index, const std::wstring& prefix) const {
    const std::wstring& label = labels_[index];
    if (label.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (fold(label[i]) != fold(prefix[i])) return false;
    }
    return true;
}

// Tries to extend the current prefix first, and falls back to a new search for the single
// character. Typing "p" then "r" quickly looks for "pr"; if no label starts with that, "r" alone
// is searched for. When that fails too, the cursor stays where it is.
void ListState::jump_to_typed(wchar_t character, Clock::time_point now) {
    if (labels_.empty()) return;
    const bool continues = !typed_.empty() && now - last_typed_ < kTypeAheadPause;
    last_typed_ = now;
    const std::size_t count = labels_.size();
    if (continues) {
        // A longer prefix may still match the entry under the cursor.
        const std::wstring longer = typed_ + character;
        for (std::size_t step = 0; step < count; ++step) {
            const std::size_t index = (cursor_ + step) % count;
            if (starts_with(index, longer)) {
                typed_ = longer;
                move_to(index);
                return;
            }
        }
    }
    // A new search: the next entry after the cursor, wrapping round.
    typed_ = std::wstring(1, character);
    // Starting one past the cursor makes a repeated letter step through the entries that share it;
    // the last step comes back to the cursor's own entry.
    for (std::size_t step = 1; step <= count; ++step) {
        const std::size_t index = (cursor_ + step) % count;
        if (starts_with(index, typed_)) {
            move_to(index);
            return;
        }
    }
}

Outcome ListState::press(Button button) const {
    return button == Button::kOk ? Outcome::kConfirm : Outcome::kCancel;
}

Outcome ListState::handle(Key key, Clock::time_point now) {
    // Any key other than a character ends the prefix, so letters typed after moving or ticking
    // start a new search even within the pause.
    if (key.type != Key::Type::kCharacter) typed_.clear();
    // One entry less than a full page, so that an entry of the old page stays in view: 10 rows
    // move by 9. With a single row the step is still 1.
    const long page = std::max(rows_ - 1, 1);
    switch (key.type) {
        case Key::Type::kUp:
            focus_list();
            move_by(-1);
            break;
        case Key::Type::kDown:
            focus_list();
            move_by(1);
            break;
        case Key::Type::kPageUp:
            focus_list();
            move_by(-page);
            break;
        case Key::Type::kPageDown:
            focus_list();
            move_by(page);
            break;
        case Key::Type::kHome:
            focus_list();
            move_to(0);
            break;
        case Key::Type::kEnd:
            focus_list();
            move_to(labels_.empty() ? 0 : labels_.size() - 1);
            break;
        case Key::Type::kLeft:
        case Key::Type::kRight:
            // Only the button changes, not the focus, so the arrows also choose what Enter will
            // press while the list has the focus.
            button_ = button_ == Button::kOk ? Button::kCancel : Button::kOk;
            break;
        case Key::Type::kTab:
            // list -> OK -> Cancel -> list
            if (focus_ == Focus::kList) {
                focus_ = Focus::kButtons;
                button_ = Button::kOk;
            } else if (button_ == Button::kOk) {
                button_ = Button::kCancel;
            } else if (!labels_.empty()) {
                focus_ = Focus::kList;
                // Going back to the list resets the button, so that Enter there confirms rather
                // than cancels.
                button_ = Button::kOk;
            } else {
                button_ = Button::kOk;
            }
            break;
        case Key::Type::kBackTab:
            if (focus_ == Focus::kList) {
                focus_ = Focus::kButtons;
                button_ = Button::kCancel;
            } else if (button_ == Button::kCancel) {
                button_ = Button::kOk;
            } else if (!labels_.empty()) {
                // The button is already OK on this path, so it needs no reset as in the Tab case.
                focus_ = Focus::kList;
            } else {
                button_ = Button::kCancel;
            }
            break;
        case Key::Type::kEnter:
            // Enter presses the selected button wherever the focus is; from the list it does not
            // tick the entry under the cursor.
            return press(button_);
        case Key::Type::kEscape:
            return Outcome::kCancel;
        case Key::Type::kSpace:
            if (focus_ == Focus::kButtons) return press(button_);
            toggle(cursor_);
            break;
        case Key::Type::kCharacter:
            focus_list();
            jump_to_typed(key.character, now);
            break;
    }
    return Outcome::kContinue;
}

// An index past the end, such as a click below the last entry, changes nothing, not even the
// focus.
void ListState::click_entry(std::size_t index) {
    if (index >= labels_.size()) return;
    focus_ = Focus::kList;
    move_to(index);
    toggle(index);
}

Outcome ListState::click_button(Button button) {
    button_ = button;
    return press(button);
}

// Moves the view first and the cursor only if it would fall outside. With 10 entries and 4 rows
// the top stops at 6, so scrolling by 3 from 5 gives 6, and a cursor on 5 is pulled to 6.
void ListState::scroll_by(int rows) {
    if (labels_.empty()) return;
    const auto visible = static_cast<std::size_t>(rows_);
    const std::size_t max_top = labels_.size() > visible ? labels_.size() - visible : 0;
    const long target = std::clamp(static_cast<long>(top_) + rows, 0L, static_cast<long>(max_top));
    top_ = static_cast<std::size_t>(target);
    // Keep the cursor on a shown row.
    cursor_ = std::clamp(cursor_, top_, std::min(top_ + visible, labels_.size()) - 1);
}

// Scanning by index gives list order, whatever order the entries were ticked in. The cursor
// fallback applies only to a radio list with entries; an empty one yields no index.
std::vector<std::size_t> ListState::result() const {
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < chosen_.size(); ++i) {
        if (chosen_[i]) indexes.push_back(i);
    }
    if (kind_ == ListKind::kRadiolist && indexes.empty() && !labels_.empty()) {
        indexes.push_back(cursor_);
    }
    return indexes;
}

}  // namespace ui::dialog_detail
