#include "text/display_columns.hpp"

#include <langinfo.h>
#include <locale.h>
#include <wchar.h>

#include <cstring>

#include "text/utf8.hpp"
#include "text/visible_text.hpp"

namespace {

// The widths of a UTF-8 locale: the operator's own when it is one, else C.UTF-8. Set per call
// with uselocale, which concerns the calling thread only: workers go on as they were.
locale_t utf8_locale() {
    static const locale_t locale = [] {
        locale_t own = newlocale(LC_CTYPE_MASK, "", nullptr);
        if (own != nullptr && std::strcmp(nl_langinfo_l(CODESET, own), "UTF-8") == 0) return own;
        if (own != nullptr) freelocale(own);
        return newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    }();
    return locale;
}

class InUtf8Locale {
  public:
    InUtf8Locale() : previous_(utf8_locale() != nullptr ? uselocale(utf8_locale()) : nullptr) {}
    ~InUtf8Locale() {
        if (previous_ != nullptr) uselocale(previous_);
    }
    InUtf8Locale(const InUtf8Locale&) = delete;
    InUtf8Locale& operator=(const InUtf8Locale&) = delete;

  private:
    locale_t previous_;
};

struct Character {
    std::size_t bytes;
    int width;  // -1: not printable, or not UTF-8
};

// The character at text[at] and its width. Call within InUtf8Locale.
Character character_at(std::string_view text, std::size_t at) {
    if (utf8_locale() == nullptr) {
        // No width table: one column a character, continuation bytes none.
        std::size_t length = 1;
        while (at + length < text.size() &&
               utf8_continuation(static_cast<unsigned char>(text[at + length])))
            ++length;
        return {length, 1};
    }
    mbstate_t state{};
    wchar_t wide = 0;
    const std::size_t length = mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    if (length == 0) return {1, -1};                // NUL
    if (length > text.size() - at) return {1, -1};  // not UTF-8
    return {length, wcwidth(wide)};
}

}  // namespace

std::string display_text(std::string_view raw) {
    const InUtf8Locale locale;
    return escaped_text(raw, {.printable = [](std::string_view character) {
                            return character_at(character, 0).width >= 0;
                        }});
}

std::size_t columns(std::string_view text) {
    const InUtf8Locale locale;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Character c = character_at(text, i);
        count += c.width >= 0 ? static_cast<std::size_t>(c.width) : 4 * c.bytes;
        i += c.bytes;
    }
    return count;
}

std::string_view cut_to_columns(std::string_view text, std::size_t max_columns) {
    const InUtf8Locale locale;
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Character c = character_at(text, i);
        const std::size_t width = c.width >= 0 ? static_cast<std::size_t>(c.width) : 4 * c.bytes;
        if (seen + width > max_columns) return text.substr(0, i);
        seen += width;
        i += c.bytes;
    }
    return text;
}
