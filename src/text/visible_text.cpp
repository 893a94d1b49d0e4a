#include "text/visible_text.hpp"

#include <cstdint>

namespace {

void append_hex(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
}

// Length of the well-formed UTF-8 sequence at text[at] (2 to 4), or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, min = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, min = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    std::uint32_t code = lead & (0xff >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

}  // namespace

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
            append_hex(out, byte);
        }
        ++i;
    }
    return out;
}
