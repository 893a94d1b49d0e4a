#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The small text helpers every stage uses, each written once.

// Every blank trim takes away by default: space, tab, line breaks, \v, \f.
inline constexpr std::string_view kBlanks = " \t\n\v\f\r";
// The blanks around a line's words in a file read line by line (.env, .tfrunner-after).
inline constexpr std::string_view kLineBlanks = " \t\r";

// The text without the leading and trailing characters of `blanks`.
std::string_view trim(std::string_view text, std::string_view blanks = kBlanks);
// The text without its leading characters of `blanks`.
std::string_view trim_start(std::string_view text, std::string_view blanks = kBlanks);

// The whole number that all of `text` is (decimal digits, a '-' before them for a signed
// Number), within Number's range; nothing otherwise: the one reader of a number in text.
template <class Number>
std::optional<Number> whole_number(std::string_view text) {
    Number value{};
    const char* const last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// The bytes as lower-case hexadecimal digits, two a byte: the one hex writer.
std::string lower_hex(std::string_view bytes);

// The parts with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// One word as a POSIX shell reads it back unchanged: left bare when it holds only
// characters no shell treats specially, else in single quotes.
std::string shell_word(std::string_view word);

// The words, each a shell_word, with a space between them: a command as one line for
// messages ("git pull origin main"), which a shell reads back into the same words.
std::string shell_line(const std::vector<std::string>& words);

// The text without its colour codes (ESC [ ... final byte). An ESC that starts no such
// sequence goes as well: what is left is matched against Terraform's words, and a stray ESC
// must not keep a line from matching.
std::string without_colour_codes(std::string_view text);

// The first line of `text` with a letter or digit in it, without its colour codes, Terraform's
// frame marks (╷ │ ╵) and the blanks around them; empty when no line has one.
std::string first_line_with_words(std::string_view text);

// A command's standard error as an ERROR message shows it: as it stands, except that when its
// first line has no words (Terraform's colour codes and the top of its diagnostic frame), the
// first line that has words comes first, then the text whole.
std::string with_headline(std::string_view text);
// What with_headline puts before the text: the headline and a newline, or nothing. For a
// text too large to copy lightly (a flood on standard error), the line is built around it.
std::string headline_for(std::string_view text);

// The text past the colour codes at its start (never past blanks or a stray ESC).
std::string_view past_leading_colour_codes(std::string_view text);
