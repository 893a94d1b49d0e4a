#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "model/error.hpp"
#include "platform/terminal/logging.hpp"
#include "ui/dialog.hpp"

// What the folder and action menus share: a dialog where one can be shown, else the numbered
// text menu, and the text menu's header.

// The dialog when `dialogs` can be shown, else the text menu. A dialog that cannot be shown
// (a terminal too small, say) falls back to the text menu as well, after saying why.
template <class Result>
Result dialog_else_text(const ui::Dialogs& dialogs, const std::function<Expected<Result>()>& dialog,
                        const std::function<Result()>& text_menu) {
    const std::string facility = ui::kDialogFacilityName;
    if (!dialogs.available()) {
        platform::log_error(facility + " not available, falling back to basic input");
        return text_menu();
    }
    Expected<Result> shown = dialog();
    if (shown) return std::move(*shown);
    platform::log_error("Error in " + facility + " menu: " + shown.error().message);
    platform::log_info("Falling back to basic input method");
    return text_menu();
}

// A blank line, then the title between two rules of "=".
void write_menu_header(std::string_view title);

// The rule that frames a text menu.
void write_menu_rule();
