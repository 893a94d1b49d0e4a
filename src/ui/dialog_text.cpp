/*
 * Prepares text for a screen measured in columns: bytes are decoded into wide characters, which
 * can then be measured, shortened to one line or wrapped over several. Widths come from the C
 * library's view of each character, so LC_CTYPE has to be set before any of this is called.
 * Decoding keeps line breaks because wrapping splits paragraphs at them.
 */
#include "ui/dialog_text.hpp"

#include <cwchar>
#include <cwctype>

namespace ui::dialog_detail {
namespace {

// wcwidth answers -1 for characters it cannot print, line breaks included; counting those as one
// column keeps them from shrinking a sum. Combining characters keep their width of 0.
int char_width(wchar_t c) {
    const int width = ::wcwidth(c);
    return width < 0 ? 1 : width;
}

}  // namespace

std::wstring to_wide(const std::string& text) {
    std::wstring wide;
    std::mbstate_t state{};
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        wchar_t c = 0;
        const std::size_t used = std::mbrtowc(&c, next, left, &state);
        // -1 means an invalid sequence and -2 one cut off by the end of the text. Either way a
        // single byte is given up and the state cleared, as it is unusable after a failure, so
        // decoding picks up again at the next byte.
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            wide += L'?';
            state = std::mbstate_t{};
            ++next;
            --left;
            continue;
        }
        // mbrtowc answers 0 for a NUL character, which still takes up one byte; without the step
        // of 1 the loop would never end.
        const std::size_t step = used == 0 ? 1 : used;
        wide += (c == L'\n' || std::iswprint(static_cast<wint_t>(c))) ? c : L'?';
        next += step;
        left -= step;
    }
    return wide;
}

int display_width(const std::wstring& text) {
    int width = 0;
    for (wchar_t c : text) width += char_width(c);
    return width;
}

// Room for the ellipsis is set aside before cutting: "abcdef" in 4 columns with a one-column
// ellipsis keeps "abc" and adds it. A two-column character that does not fit in the last free
// column is dropped, leaving the result a column short.
std::wstring fit(const std::wstring& text, int columns, wchar_t ellipsis) {
    if (columns <= 0) return {};
    if (display_width(text) <= columns) return text;
    std::wstring cut;
    int width = 0;
    const int room = columns - char_width(ellipsis);
    for (wchar_t c : text) {
        if (width + char_width(c) > room) break;
        cut += c;
        width += char_width(c);
    }
    return cut + ellipsis;
}

// Fills lines greedily, one paragraph at a time; runs of spaces shrink to one and leading spaces
// go. "see production" at 6 columns gives "see", "produc" and "tion".
std::vector<std::wstring> wrap(const std::wstring& text, int columns) {
    std::vector<std::wstring> lines;
    if (columns <= 0) return lines;
    std::size_t start = 0;
    // The comparison includes the end of the text, so an empty text gives one empty line and a
    // final line break gives an empty last line.
    while (start <= text.size()) {
        const std::size_t end = text.find(L'\n', start);
        const std::wstring paragraph =
            text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        std::wstring line;
        int line_width = 0;
        std::size_t pos = 0;
        bool any = false;
        while (pos < paragraph.size()) {
            while (pos < paragraph.size() && paragraph[pos] == L' ') ++pos;
            std::size_t word_end = paragraph.find(L' ', pos);
            if (word_end == std::wstring::npos) word_end = paragraph.size();
            // Only trailing spaces were left, so there is no further word.
            if (pos >= word_end) break;
            std::wstring word = paragraph.substr(pos, word_end - pos);
            pos = word_end;
            int word_width = display_width(word);
            if (line_width > 0 && line_width + 1 + word_width <= columns) {
                line += L' ';
                line += word;
                line_width += 1 + word_width;
                continue;
            }
            if (line_width > 0) {
                // The finished line goes out before any pieces of the long word, to keep the order
                // of the text.
                lines.push_back(line);
                any = true;
            }
            // A word wider than a line is cut into line-sized pieces.
            while (word_width > columns) {
                std::wstring piece;
                int piece_width = 0;
                std::size_t i = 0;
                while (i < word.size() && piece_width + char_width(word[i]) <= columns) {
                    piece_width += char_width(word[i]);
                    piece += word[i++];
                }
                // Taking at least one character makes the word shorter on each round, which is
                // what ends the loop.
                if (i == 0) i = 1;  // a character wider than the line: take it anyway
                lines.push_back(piece.empty() ? word.substr(0, 1) : piece);
                any = true;
                word.erase(0, i);
                word_width = display_width(word);
            }
            // The word, or what is left after cutting, opens the next line and may still be joined
            // by later words.
            line = word;
            line_width = word_width;
        }
        // A blank paragraph still yields its empty line, but one that has already put out lines
        // gets no extra empty one.
        if (line_width > 0 || !any) lines.push_back(line);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace ui::dialog_detail
