#include "pipeline/yaml_text.hpp"

#include <cstdint>
#include <cstdio>

#include "text/utf8.hpp"

namespace {

// The escape for the character at `at` when YAML cannot print it as itself, with its length
// in bytes; an empty escape when it can.
struct Escape {
    std::string text;
    std::size_t length = 1;
};

Escape escape_at(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    auto next = [&](std::size_t k) {
        return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0U;
    };
    char hex[8];
    switch (byte) {
        case '\n':
            return {"\\n"};
        case '\t':
            return {"\\t"};
        case '\r':
            return {"\\r"};
        default:
            break;
    }
    if (byte < 0x20 || byte == 0x7f) {
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        return {hex};
    }
    if (byte == 0xc2 && next(1) >= 0x80 && next(1) <= 0x9f) {  // C1 controls, NEL among them
        std::snprintf(hex, sizeof hex, "\\x%02x", next(1));
        return {hex, 2};
    }
    if (byte == 0xe2 && next(1) == 0x80 && next(2) == 0xa8) return {"\\L", 3};
    if (byte == 0xe2 && next(1) == 0x80 && next(2) == 0xa9) return {"\\P", 3};
    if (byte == 0xef && next(1) == 0xbb && next(2) == 0xbf) return {"\\ufeff", 3};
    if (byte == 0xef && next(1) == 0xbf && next(2) == 0xbe) return {"\\ufffe", 3};
    if (byte == 0xef && next(1) == 0xbf && next(2) == 0xbf) return {"\\uffff", 3};
    return {};
}

}  // namespace

std::string yaml_quoted(std::string_view text) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
            ++i;
            continue;
        }
        const Escape escape = escape_at(text, i);
        if (escape.text.empty()) {
            quoted += c;
            ++i;
        } else {
            quoted += escape.text;
            i += escape.length;
        }
    }
    return quoted + "\"";
}

bool yaml_block_safe(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && !escape_at(text, i).text.empty()) return false;
    }
    return true;
}

bool utf8_valid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0) return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}
