// What the operator's keys do to a list dialog, apart from the terminal.
#include "ui/dialog_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ui::dialog_detail::Button;
using ui::dialog_detail::Focus;
using ui::dialog_detail::Key;
using ui::dialog_detail::ListKind;
using ui::dialog_detail::ListState;
using ui::dialog_detail::Outcome;
using Type = Key::Type;

std::vector<std::wstring> numbered(int count) {
    std::vector<std::wstring> labels;
    for (int i = 0; i < count; ++i) labels.push_back(L"folder-" + std::to_wstring(i));
    return labels;
}

// Presses the keys in turn (a moment apart, so letters never join into one prefix) and
// answers the outcome of the last.
Outcome press(ListState& state, const std::vector<Key>& keys) {
    // Time is passed in rather than read from a clock, so the pauses between keys cost no waiting.
    auto now = ListState::Clock::time_point{} + std::chrono::hours(1);
    Outcome outcome = Outcome::kContinue;
    for (const Key& key : keys) {
        now += std::chrono::seconds(5);
        outcome = state.handle(key, now);
        // Stops at the first key that ends the dialog, so keys after it are not handled. With no
        // keys the answer stays kContinue.
        if (outcome != Outcome::kContinue) break;
    }
    return outcome;
}

// Each case drives a new list of four entries from its first state: cursor on entry 0, focus on
// the list, OK picked. Enter on the list therefore confirms, unless Right has picked Cancel first.
// The results are entry positions in list order, whatever order they were ticked in.
TEST(DialogList, KeySequences) {
    struct Case {
        const char* name;
        ListKind kind;
        std::vector<Key> keys;
        Outcome outcome;
        std::vector<std::size_t> result;  // on OK
    };
    const Key up{Type::kUp}, down{Type::kDown}, space{Type::kSpace}, enter{Type::kEnter},
        tab{Type::kTab}, back_tab{Type::kBackTab}, right{Type::kRight}, escape{Type::kEscape},
        end{Type::kEnd};
    const auto check = ListKind::kChecklist;
    const auto radio = ListKind::kRadiolist;
    const std::vector<Case> cases = {
        {"tick two, confirm", check, {space, down, down, space, enter}, Outcome::kConfirm, {0, 2}},
        {"ticked last first: list order",
         check,
         {end, space, up, up, up, space, enter},
         Outcome::kConfirm,
         {0, 3}},
        {"tick and untick", check, {space, space, enter}, Outcome::kConfirm, {}},
        {"OK with nothing", check, {enter}, Outcome::kConfirm, {}},
        {"Esc", check, {space, escape}, Outcome::kCancel, {}},
        {"Tab to OK, Space presses it", check, {space, tab, space}, Outcome::kConfirm, {0}},
        {"Tab Tab Enter is Cancel", check, {space, tab, tab, enter}, Outcome::kCancel, {}},
        {"Back-Tab lands on Cancel", check, {back_tab, enter}, Outcome::kCancel, {}},
        {"Right picks Cancel, list keeps focus",
         check,
         {right, space, enter},
         Outcome::kCancel,
         {}},
        {"Tab round to the list again",
         check,
         {tab, tab, tab, down, space, enter},
         Outcome::kConfirm,
         {1}},
        {"Up at the top stays", check, {up, space, enter}, Outcome::kConfirm, {0}},
        {"Down at the end stays", check, {end, down, space, enter}, Outcome::kConfirm, {3}},
        {"radio: one mark at a time", radio, {space, down, space, enter}, Outcome::kConfirm, {1}},
        {"radio: mark wins over cursor", radio, {down, space, down, enter}, Outcome::kConfirm, {1}},
        {"radio: no mark takes the cursor", radio, {down, down, enter}, Outcome::kConfirm, {2}},
    };
    for (const auto& c : cases) {
        ListState state(c.kind, numbered(4));
        // More rows than entries, so scrolling plays no part in these cases.
        state.set_visible_rows(10);
        EXPECT_EQ(press(state, c.keys), c.outcome) << c.name;
        // The result column counts only for confirmed cases; for cancelled ones it is left empty
        // and not compared.
        if (c.outcome == Outcome::kConfirm) {
            EXPECT_EQ(state.result(), c.result) << c.name;
        }
    }
}

// Cursor and first visible row are checked together after every step, since each must keep the
// other in bounds: the cursor stays within the visible rows, and the view never runs past the last
// entry. The steps build on each other, so their order matters.
TEST(DialogList, LongListScrollsWithTheCursor) {
    ListState state(ListKind::kChecklist, numbered(300));
    state.set_visible_rows(10);
    const auto at = [&](std::size_t cursor, std::size_t top) {
        EXPECT_EQ(state.cursor(), cursor);
        EXPECT_EQ(state.top(), top);
    };
    // With 10 rows a page moves the cursor by 9: from 0 to 9, still visible with the view at 0,
    // then to 18, which pulls the view to 18 - 9 = 9.
    press(state, {{Type::kPageDown}});
    at(9, 0);  // a page keeps one row of context
    press(state, {{Type::kPageDown}});
    at(18, 9);
    // The last full view of 300 entries starts at 300 - 10 = 290, and another page down changes
    // nothing.
    press(state, {{Type::kEnd}});
    at(299, 290);
    press(state, {{Type::kPageDown}});
    at(299, 290);
    // 299 - 9 = 290 is the first visible row, so the view stays; one more step up leaves it, and
    // the view follows to 289.
    press(state, {{Type::kPageUp}});
    at(290, 290);
    press(state, {{Type::kUp}});
    at(289, 289);
    press(state, {{Type::kHome}});
    at(0, 0);
    state.scroll_by(50);  // the wheel moves the view and keeps the cursor on it
    at(50, 50);
    // The view stops at 0, and the cursor, at 50 before, is pulled to the last visible row, 9.
    state.scroll_by(-1000);
    at(9, 0);
    state.scroll_by(1000);
    at(290, 290);
    // A taller screen after a resize shows more rows without empty ones at the end.
    state.set_visible_rows(40);
    // With 40 rows the view may start no later than 300 - 40 = 260. The cursor at 290 is still
    // visible and stays put.
    at(290, 260);
}

TEST(DialogList, ClicksTickEntriesAndPressButtons) {
    ListState state(ListKind::kChecklist, numbered(5));
    state.set_visible_rows(5);
    state.click_entry(3);
    state.click_entry(1);
    state.click_entry(3);
    state.click_entry(99);  // below the last entry: nothing
    // The second click on entry 3 unticks it and moves the cursor back there, so only entry 1
    // stays ticked. The click on 99 changes neither.
    EXPECT_EQ(state.cursor(), 3u);
    EXPECT_EQ(state.result(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(state.click_button(Button::kCancel), Outcome::kCancel);
    EXPECT_EQ(state.click_button(Button::kOk), Outcome::kConfirm);
}

// A search starts after the cursor, wraps round the end and compares without case. Letters typed
// close together build one prefix; after a longer pause a letter starts a new one.
TEST(DialogList, TypingJumpsToTheNextMatchingEntry) {
    ListState state(ListKind::kChecklist,
                    {L"net", L"app", L"network", L"db", L"Net2", L"dns", L"\u00e9t\u00e9"});
    state.set_visible_rows(3);
    const auto t0 = ListState::Clock::time_point{} + std::chrono::hours(1);
    // Takes explicit times instead of using press(), whose five-second gaps could never build a
    // prefix.
    const auto type = [&](wchar_t c, std::chrono::milliseconds at) {
        state.handle({Type::kCharacter, c}, t0 + at);
        return state.cursor();
    };
    using std::chrono::milliseconds;
    EXPECT_EQ(type(L'n', milliseconds(0)), 2u);     // the next one after the cursor
    EXPECT_EQ(type(L'n', milliseconds(3000)), 4u);  // case does not matter
    EXPECT_EQ(type(L'n', milliseconds(6000)), 0u);  // wraps round
    // From entry 0 the next d is "db" at 3. The n, 300 ms later, extends the prefix to "dn", which
    // "db" no longer matches, so the cursor goes on to "dns" at 5.
    EXPECT_EQ(type(L'd', milliseconds(9000)), 3u);
    EXPECT_EQ(type(L'n', milliseconds(9300)), 5u);        // typed quickly: the prefix "dn"
    EXPECT_EQ(type(L'z', milliseconds(20000)), 5u);       // nothing matches: the cursor stays
    EXPECT_EQ(type(L'\u00e9', milliseconds(30000)), 6u);  // beyond ASCII too
    // With three rows and the cursor at 6, the view starts at 6 - 2 = 4.
    EXPECT_EQ(state.top(), 4u) << "the view follows the jump";
    EXPECT_EQ(state.focus(), Focus::kList);
}

// Without entries the focus is on the OK button from the start, so Space confirms instead of
// ticking. Moving and typing find nothing to act on and must leave the dialog open.
TEST(DialogList, EmptyListStillAnswers) {
    ListState state(ListKind::kRadiolist, {});
    state.set_visible_rows(3);
    EXPECT_EQ(press(state, {{Type::kDown}, {Type::kCharacter, L'a'}, {Type::kSpace}}),
              Outcome::kConfirm)
        << "Space on the focused OK button";
    EXPECT_TRUE(state.result().empty());
}

}  // namespace
