#pragma once

// The state of a list dialog and what the operator's keys do to it, apart from drawing, so
// that the key handling can be tested without a terminal.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace ui::dialog_detail {

enum class ListKind { kChecklist, kRadiolist };
enum class Focus { kList, kButtons };
enum class Button { kOk, kCancel };
enum class Outcome { kContinue, kConfirm, kCancel };

struct Key {
    enum class Type {
        kUp,
        kDown,
        kPageUp,
        kPageDown,
        kHome,
        kEnd,
        kLeft,
        kRight,
        kTab,
        kBackTab,
        kEnter,
        kEscape,
        kSpace,
        kCharacter,  // a printable character: jump to the next entry that starts with it
    };
    Type type;
    wchar_t character = 0;
};

class ListState {
  public:
    using Clock = std::chrono::steady_clock;

    ListState(ListKind kind, std::vector<std::wstring> labels);

    // The number of entries the list shows at once; keeps the cursor in view.
    void set_visible_rows(int rows);

    Outcome handle(Key key, Clock::time_point now);
    // A mouse click on the entry at `index`: moves there and ticks (or marks) it.
    void click_entry(std::size_t index);
    // A mouse click on a button presses it.
    Outcome click_button(Button button);
    // The mouse wheel: moves the view and the cursor by `rows`.
    void scroll_by(int rows);

    std::size_t size() const { return labels_.size(); }
    std::size_t cursor() const { return cursor_; }
    std::size_t top() const { return top_; }
    bool chosen(std::size_t index) const { return chosen_[index]; }
    Focus focus() const { return focus_; }
    Button button() const { return button_; }

    // On OK: the ticked entries in list order (checklist), or the marked entry, else the
    // one under the cursor (radio list: OK always answers one entry).
    std::vector<std::size_t> result() const;

  private:
    void focus_list();  // an empty list never takes the focus
    void move_to(std::size_t index);
    void move_by(long delta);
    void toggle(std::size_t index);
    void jump_to_typed(wchar_t character, Clock::time_point now);
    bool starts_with(std::size_t index, const std::wstring& prefix) const;
    Outcome press(Button button) const;

    ListKind kind_;
    std::vector<std::wstring> labels_;
    std::vector<bool> chosen_;
    std::size_t cursor_ = 0;
    std::size_t top_ = 0;
    int rows_ = 1;
    Focus focus_ = Focus::kList;
    Button button_ = Button::kOk;
    std::wstring typed_;
    Clock::time_point last_typed_{};
};

}  // namespace ui::dialog_detail
