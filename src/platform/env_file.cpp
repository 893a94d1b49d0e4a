/*
 * Turns the text of an environment file into key/value entries and puts them into the process
 * environment. read_env_file loads the whole file and hands it to parse_env_text, which sorts each
 * line into an entry, a rejected line number or nothing. apply_env_entries is a separate step, so
 * reading and parsing leave the environment untouched. Malformed lines are reported by number in
 * the result, while system call failures are thrown.
 */
#include "platform/env_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace platform {
namespace {

// Counting '\r' as blank lets files with CRLF line ends parse: "A=b\r" yields "b".
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Spelled-out ASCII ranges keep the result independent of the locale. "A_1" passes; "1A", "A-B"
// and an empty key fail.
bool is_key(std::string_view key) {
    if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
    for (char c : key) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// After a closing quote only blanks or a " #" comment may follow.
bool only_comment_after(std::string_view rest) {
    rest = trim(rest);
    return rest.empty() || rest.front() == '#';
}

// nullopt means malformed and gets the line rejected, whereas an empty string is a valid value, as
// in "KEY=".
std::optional<std::string> parse_value(std::string_view raw) {
    raw = trim(raw);
    if (raw.empty()) return std::string();
    if (raw.front() == '\'') {
        // There are no escapes here, so the next single quote closes the value: 'a'b' is refused
        // because b follows it.
        const auto close = raw.find('\'', 1);
        if (close == std::string_view::npos || !only_comment_after(raw.substr(close + 1)))
            return std::nullopt;
        return std::string(raw.substr(1, close - 1));
    }
    if (raw.front() == '"') {
        std::string value;
        for (std::size_t i = 1; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '"') {
                if (!only_comment_after(raw.substr(i + 1))) return std::nullopt;
                return value;
            }
            // An escape is consumed as a pair, so \" does not end the value. Before any other
            // character the backslash is kept as it stands.
            if (c == '\\' && i + 1 < raw.size()) {
                const char next = raw[i + 1];
                if (next == 'n') {
                    value += '\n';
                    ++i;
                    continue;
                }
                if (next == '"' || next == '\\') {
                    value += next;
                    ++i;
                    continue;
                }
            }
            value += c;
        }
        return std::nullopt;  // no closing quote
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // The blank before '#' is required: a#b stays whole, while "a #b" becomes "a".
        if (raw[i] == '#' && i > 0 && is_blank(raw[i - 1]))
            return std::string(trim(raw.substr(0, i)));
    }
    return std::string(raw);
}

}  // namespace

EnvFileContent parse_env_text(std::string_view text) {
    EnvFileContent content;
    int number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a newline still counts; pos then ends up past the size, which stops
        // the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so rejected numbers match the lines
        // of the file.
        ++number;
        if (line.empty() || line.front() == '#') continue;
        if (line.substr(0, 7) == "export " || line.substr(0, 7) == "export\t")
            line = trim(line.substr(7));
        // Only the first '=' splits: A=b=c gives A the value "b=c".
        const auto equals = line.find('=');
        std::optional<std::string> value;
        std::string_view key;
        if (equals != std::string_view::npos) {
            key = trim(line.substr(0, equals));
            if (is_key(key)) value = parse_value(line.substr(equals + 1));
        }
        // A NUL is refused because setenv takes C strings and would cut the value there.
        if (value && value->find('\0') == std::string::npos) {
            content.entries.push_back({std::string(key), std::move(*value)});
        } else {
            content.rejected_lines.push_back(number);
        }
    }
    return content;
}

EnvFileContent read_env_file(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) break;
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "cannot read " + path);
    }
    return parse_env_text(text);
}

void apply_env_entries(const std::vector<EnvEntry>& entries) {
    // Decide before writing: a key set in the process environment wins, while a key given
    // twice in the file takes its last value.
    std::vector<bool> preset;
    preset.reserve(entries.size());
    for (const auto& entry : entries) preset.push_back(std::getenv(entry.key.c_str()) != nullptr);
    // With A unset, the entries A=1 and A=2 leave A as 2. Calling getenv inside this loop would
    // find the first one and keep 1. If setenv fails, the entries before it stay set.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (preset[i]) continue;
        const auto& entry = entries[i];
        if (setenv(entry.key.c_str(), entry.value.c_str(), /*overwrite=*/1) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot set " + entry.key);
        }
    }
}

}  // namespace platform
