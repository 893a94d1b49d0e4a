/*
 * Strict decoding of one UTF-8 sequence: the lead byte fixes its length, six bits are folded in
 * from each continuation byte, and the code point is then range-checked.
 */
#include "text/utf8.hpp"

#include <cstdint>

std::size_t utf8_lead_length(unsigned char lead) {
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t length = utf8_lead_length(byte(0));
    if (length == 0 || at + length > text.size()) return 0;
    // Least code point per length: 0xe0 0x80 0x80 decodes to 0, below 0x800, hence overlong.
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    std::uint32_t code = byte(0) & (0xff >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if (!utf8_continuation(byte(i))) return 0;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    if (code < kLeast[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}
