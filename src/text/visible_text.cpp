/*
 * Rewrites outside text so that control characters and malformed UTF-8 show as escapes. One
 * left-to-right pass in escaped_text does the work; visible_text runs it with the default
 * settings, and visible_lines runs visible_text on each piece between line breaks. The first
 * branch that matches a byte decides its output, so the order of the branches is their precedence.
 */
#include "text/visible_text.hpp"

#include <cstdint>

#include "text/strings.hpp"
#include "text/utf8.hpp"

namespace {

void append_hex(std::string& out, unsigned char byte) {
    out += "\\x";
    out += lower_hex(std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

}  // namespace

const CharacterEscape* character_escape_at(std::string_view text, std::size_t at,
                                           std::span<const CharacterEscape> table) {
    const std::string_view rest = text.substr(at);
    // The first match in table order wins, so a longer character must stand before one that is its
    // prefix.
    for (const CharacterEscape& entry : table)
        if (rest.starts_with(entry.character)) return &entry;
    return nullptr;
}

std::string visible_text(std::string_view text) {
    return escaped_text(text, {});
}

std::string escaped_text(std::string_view text, const Escaping& escaping) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (escaping.quote != 0 && byte == static_cast<unsigned char>(escaping.quote)) {
            out += '\\';
            out += escaping.quote;
        } else if (byte < 0x20 || byte == 0x7f) {
            append_hex(out, byte);
        } else if (const CharacterEscape* own =
                       byte >= 0x80 ? character_escape_at(text, i, escaping.characters) : nullptr;
                   own != nullptr) {
            out.append(own->escape);
            // The entry's character must not be empty: its size is what moves the loop on.
            i += own->character.size();
            continue;
        } else if (byte < 0x80 || !escaping.check_above_ascii) {
            out += static_cast<char>(byte);
        } else if (const std::size_t length = utf8_sequence_length(text, i); length != 0) {
            const std::string_view character = text.substr(i, length);
            // C1 controls (U+0080 to U+009F) are two bytes, 0xc2 then 0x80 to 0x9f.
            const bool c1 = byte == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
            if (c1 || (escaping.printable != nullptr && !escaping.printable(character))) {
                for (const char part : character) append_hex(out, static_cast<unsigned char>(part));
            } else {
                out.append(character);
            }
            i += length;
            continue;
        } else {
            // Only this byte is consumed, so a broken sequence cannot swallow what follows it: in
            // 0xe2 0x41 the A is kept.
            append_hex(out, byte);
        }
        ++i;
    }
    return out;
}

std::string visible_lines(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    std::size_t start = 0;
    // The bound is inclusive so that a final line break survives: for "a\n" the second turn starts
    // at 2, the size, and writes the break before an empty piece.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (start > 0) escaped += '\n';
        escaped += visible_text(text.substr(start, end - start));
        start = end + 1;
    }
    return escaped;
}
