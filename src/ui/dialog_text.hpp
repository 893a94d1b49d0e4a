#pragma once

// Text measured in terminal columns, for laying out the dialogs.

#include <string>
#include <vector>

namespace ui::dialog_detail {

// UTF-8 (or whatever LC_CTYPE says) to wide characters; bytes that do not decode and
// control characters become '?', so that nothing written can move the terminal's cursor.
std::wstring to_wide(const std::string& text);

// Columns that `text` takes on the screen.
int display_width(const std::wstring& text);

// The longest start of `text` that fits in `columns`, ending in `ellipsis` when cut.
std::wstring fit(const std::wstring& text, int columns, wchar_t ellipsis);

// Word-wrapped lines of at most `columns` columns; explicit line breaks are kept and words
// longer than a line are cut into pieces.
std::vector<std::wstring> wrap(const std::wstring& text, int columns);

}  // namespace ui::dialog_detail
