// The .env reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/files/env_file.hpp"

namespace {

bool is_identifier(std::string_view key) {
    if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
    for (const char c : key) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

int count_lines(std::string_view text) {
    int lines = 0;
    for (std::size_t pos = 0; pos < text.size(); ++lines) {
        const std::size_t end = text.find('\n', pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

// KEY="value" with the escapes the reader knows: reading it back must give the entry again.
std::string written_back(const platform::EnvEntry& entry) {
    std::string line = entry.key + "=\"";
    for (const char c : entry.value) {
        if (c == '\n') {
            line += "\\n";
        } else if (c == '"' || c == '\\') {
            line += '\\';
            line += c;
        } else {
            line += c;
        }
    }
    return line + "\"\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const platform::EnvFileContent content = platform::parse_env_text(text);

    // Every entry is a variable that setenv() and a shell accept.
    for (const auto& entry : content.entries) {
        FUZZ_CHECK(is_identifier(entry.key));
        FUZZ_CHECK(entry.value.find('\0') == std::string::npos);
    }
    // Each line is an entry, a comment or blank line, or a numbered rejection, at most once.
    const int lines = count_lines(text);
    FUZZ_CHECK(content.entries.size() + content.rejected_lines.size() <=
               static_cast<std::size_t>(lines));
    int previous = 0;
    for (const int number : content.rejected_lines) {
        FUZZ_CHECK(number > previous && number <= lines);
        previous = number;
    }
    // What the reader returns, written back in its own double-quoted form, reads the same.
    std::string again;
    for (const auto& entry : content.entries) again += written_back(entry);
    const platform::EnvFileContent reread = platform::parse_env_text(again);
    FUZZ_CHECK(reread.rejected_lines.empty());
    FUZZ_CHECK(reread.entries.size() == content.entries.size());
    for (std::size_t i = 0; i < reread.entries.size(); ++i) {
        FUZZ_CHECK(reread.entries[i].key == content.entries[i].key);
        FUZZ_CHECK(reread.entries[i].value == content.entries[i].value);
    }
    return 0;
}
