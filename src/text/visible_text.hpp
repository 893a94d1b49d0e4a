#pragma once

#include <span>
#include <string>
#include <string_view>

// A character above ASCII and the escape it is written as instead.
struct CharacterEscape {
    std::string_view character;  // its UTF-8 bytes
    std::string_view escape;
};

// How escaped_text treats outside text. The defaults make it visible_text; each field is
// one caller's reason to differ.
struct Escaping {
    // The quote the text is written between (a field of a one-line record), escaped as \" so
    // that the field ends where it seems to; none when 0.
    char quote = 0;
    // False: bytes from 0x80 up pass as they came. For a record of a tool's own words, which
    // otherwise pass through untouched like Terraform's: only what would break the line or
    // the field is escaped.
    bool check_above_ascii = true;
    // When given, a well-formed character above ASCII for which it answers false is escaped
    // byte by byte too (display_text: what the C library cannot print, so that what is
    // measured is what shows).
    bool (*printable)(std::string_view character) = nullptr;
    // Characters above ASCII written as this table's escapes, before any rule above: a
    // format's own escapes (YAML's line separator as \L, say). Empty: none.
    std::span<const CharacterEscape> characters{};
};

// The entry of `table` whose character starts `text` at `at`; null when none does.
const CharacterEscape* character_escape_at(std::string_view text, std::size_t at,
                                           std::span<const CharacterEscape> table);

// Text from outside (folder and file names) made safe to write to a terminal or a log:
// control characters (C0 with line breaks and tabs, DEL, C1) and bytes that are not UTF-8
// are shown as escapes ("\n", "\t", "\x1b", ...), and a backslash is doubled so an escape
// can never be mistaken for the name's own text. Printable text, UTF-8 included, is kept.
std::string visible_text(std::string_view text);

// As visible_text, line by line: the line breaks stay (outside text of many lines, such as a
// program's output), every other control character is escaped.
std::string visible_lines(std::string_view text);

// The one escaper of outside text: visible_text with the differences `escaping` names.
std::string escaped_text(std::string_view text, const Escaping& escaping);
