/*
 * Text helpers in three groups: trimming, hex and joining; quoting words for a shell; and reading
 * Terraform's coloured, framed messages. The last group builds on itself: colour codes are removed
 * first, then frame marks, and the first line still holding a letter or digit becomes the
 * headline. Functions that return a view point into the caller's text, which must outlive the
 * result.
 */
#include "text/strings.hpp"

#include <algorithm>
#include <cctype>

std::string_view trim(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view trim_start(std::string_view text, std::string_view blanks) {
    // With nothing but blanks the search gives npos, the largest size, so min removes the whole
    // text.
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(blanks)));
    return text;
}

std::string lower_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        // Unsigned first: a negative char would shift to a negative index into the digits.
        const auto value = static_cast<unsigned char>(byte);
        text += kDigits[value >> 4];
        text += kDigits[value & 0x0f];
    }
    return text;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined.append(separator);
        joined.append(parts[i]);
    }
    return joined;
}

std::string shell_word(std::string_view word) {
    constexpr std::string_view kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@%+=:,./_-";
    // An empty word takes the quoted path and becomes '', since left bare it would vanish from the
    // command line.
    if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos)
        return std::string(word);
    std::string quoted = "'";
    for (const char c : word) {
        // No escape works inside single quotes, so the quote is closed, an escaped one added and
        // the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string shell_line(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        // An empty line means the first word, because shell_word never returns an empty string.
        if (!line.empty()) line += ' ';
        line += shell_word(word);
    }
    return line;
}

namespace {

// Where the colour code (ESC [ ... final byte) that starts at `at` ends: just past its final
// byte, or at the text's end when it has none; `at` itself when no colour code starts there.
std::size_t past_colour_code(std::string_view text, std::size_t at) {
    // For "\x1b[31mError" at 0 the scan starts at 2, stops at the 'm' at 4 and returns 5.
    if (at + 1 >= text.size() || text[at] != '\x1b' || text[at + 1] != '[') return at;
    std::size_t i = at + 2;
    while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
    // Without a final byte i is already the text's size, and min keeps the result from passing it.
    return std::min(i + 1, text.size());
}

}  // namespace

std::string without_colour_codes(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\x1b') {
            plain += text[i++];
            continue;
        }
        const std::size_t end = past_colour_code(text, i);
        i = end == i ? i + 1 : end;  // a stray ESC goes as well
    }
    return plain;
}

std::string_view past_leading_colour_codes(std::string_view text) {
    std::size_t i = 0;
    for (std::size_t end = past_colour_code(text, i); end != i; end = past_colour_code(text, i))
        i = end;
    return text.substr(i);
}

namespace {

constexpr std::string_view kFrameMarks[] = {"\u2577", "\u2502", "\u2575"};  // ╷ │ ╵

bool has_words(std::string_view line) {
    return std::any_of(line.begin(), line.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The line without its frame marks and the blanks around them.
std::string_view unframed_line(std::string_view line) {
    // Repeats until a pass removes no mark, as marks can follow one another with blanks between
    // them.
    for (bool again = true; again;) {
        again = false;
        line = trim(line);
        for (const std::string_view mark : kFrameMarks) {
            if (line.starts_with(mark)) {
                line.remove_prefix(mark.size());
                again = true;
            }
        }
    }
    return line;
}

}  // namespace

std::string first_line_with_words(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string plain = without_colour_codes(text.substr(0, end));
        const std::string_view line = unframed_line(plain);
        // Copied because the view points into `plain`, which ends with this pass of the loop.
        if (has_words(line)) return std::string(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

std::string headline_for(std::string_view text) {
    const std::string_view first = text.substr(0, text.find('\n'));
    if (!first_line_with_words(first).empty()) return {};
    std::string headline = first_line_with_words(text);
    if (!headline.empty()) headline += '\n';
    return headline;
}

std::string with_headline(std::string_view text) {
    return headline_for(text) + std::string(text);
}
