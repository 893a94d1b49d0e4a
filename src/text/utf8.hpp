#pragma once

#include <cstddef>
#include <string_view>

// UTF-8 as every reader of outside text decodes it: one definition of a well-formed sequence
// (no overlong forms, no surrogates, nothing past U+10FFFF).

// Length of the well-formed sequence that starts at text[at] (2 to 4), or 0 when there is none
// (ASCII included: a one-byte character is the caller's own case).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// The length a sequence with this lead byte has when it is well formed (2 to 4), or 0 for a
// byte that leads none: for text that arrives in pieces.
std::size_t utf8_lead_length(unsigned char lead);

// A byte inside a sequence, never its start.
inline bool utf8_continuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}
