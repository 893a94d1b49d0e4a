/*
 * Writes a text menu's title and its sixty-character rules as plain console lines.
 */
#include "ui/menu_frame.hpp"

#include "platform/terminal/console.hpp"

void write_menu_rule() {
    platform::write_line(std::string(60, '='));
}

void write_menu_header(std::string_view title) {
    platform::write_line("");
    write_menu_rule();
    platform::write_line(std::string(title));
    write_menu_rule();
}
