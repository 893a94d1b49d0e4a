/*
 * Counts and cuts UTF-8 text by its non-continuation bytes, one column for each.
 */
#include "text/display_columns.hpp"

namespace {
bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}
}  // namespace

std::size_t columns(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += !continuation(c);
    return count;
}

std::string_view cut_to_columns(std::string_view text, std::size_t max_columns) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // For "abc" and a limit of 2, seen is 2 at 'c', so "ab" is returned.
        if (!continuation(text[i]) && seen++ == max_columns) return text.substr(0, i);
    }
    return text;
}
