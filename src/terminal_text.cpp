/*
 * Cleans text for the terminal and measures it by counting the bytes that start a UTF-8 character,
 * one column each, however wide the character is drawn.
 */
#include "terminal_text.hpp"

namespace {
bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}
}  // namespace

std::string terminal_safe(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
            safe += '?';
        } else if (byte == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            safe += '?';
            // Both bytes of the pair become a single '?', so the second is skipped.
            ++i;
        } else {
            safe += text[i];
        }
    }
    return safe;
}

std::size_t columns(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += !continuation(c);
    return count;
}

std::string_view cut_to_columns(std::string_view text, std::size_t max_columns) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!continuation(text[i]) && seen++ == max_columns) return text.substr(0, i);
    }
    return text;
}
