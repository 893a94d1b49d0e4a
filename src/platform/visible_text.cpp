/*
 * Turns a string of unknown content into printable text on one line, consuming it from the front.
 * ASCII is handled byte by byte; anything from 0x80 up goes through the decoder, whose length and
 * code point decide between copying the sequence and writing an escape. No state outlives a call.
 */
#include "platform/visible_text.hpp"

#include <cstdint>

namespace platform {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

// Length of the valid UTF-8 sequence at the start of text (0 when it is not one), and its
// code point. Overlong forms, surrogates and values above U+10FFFF are not valid.
std::size_t utf8_sequence(std::string_view text, std::uint32_t& code_point) {
    // Reads the first byte before any length check, so text must not be empty; the loop in
    // visible_text ensures that.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code_point = lead & 0x1f;
        minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code_point = lead & 0x0f;
        minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code_point = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!is_continuation(byte)) return 0;
        // Each continuation byte adds six bits: c3 a9 starts as 3 and becomes (3 << 6) | 0x29 =
        // 0xe9.
        code_point = (code_point << 6) | (byte & 0x3f);
    }
    // The lead byte alone does not rule these out: e0 80 80 decodes to 0, below 0x800, and f4 90
    // 80 80 to 0x110000.
    if (code_point < minimum || code_point > 0x10ffff) return 0;
    if (code_point >= 0xd800 && code_point <= 0xdfff) return 0;
    return length;
}

}  // namespace

std::string visible_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        if (byte < 0x80) {
            if (byte == '\n') {
                out += "\\n";
            } else if (byte == '\t') {
                out += "\\t";
            } else if (byte == '\r') {
                out += "\\r";
            } else if (byte < 0x20 || byte == 0x7f) {
                append_byte_escape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            text.remove_prefix(1);
            continue;
        }
        std::uint32_t code_point = 0;
        const std::size_t length = utf8_sequence(text, code_point);
        if (length == 0) {
            // Drops one byte, not the whole attempt, so the bytes after it are judged afresh: e2
            // 41 becomes \xe2 followed by A.
            append_byte_escape(out, byte);
            text.remove_prefix(1);
        } else if (code_point <= 0x9f) {  // C1 controls, which terminals obey as well
            out += "\\u00";
            out += kHex[code_point >> 4];
            out += kHex[code_point & 0xf];
            text.remove_prefix(length);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace platform
