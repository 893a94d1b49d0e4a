#include "platform/files/env_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "platform/files/capped_file.hpp"
#include "text/strings.hpp"

extern char** environ;

namespace platform {
namespace {

// No environment file needs more; the bound keeps a runaway file from filling memory.
constexpr std::size_t kMaxEnvFileSize = std::size_t{1024} * 1024;  // 1 MiB

std::string file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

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
    rest = trim(rest, kLineBlanks);
    return rest.empty() || rest.front() == '#';
}

std::optional<std::string> parse_value(std::string_view raw) {
    raw = trim(raw, kLineBlanks);
    if (raw.empty()) return std::string();
    if (raw.front() == '\'') {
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
        if (raw[i] == '#' && i > 0 && is_blank(raw[i - 1]))
            return std::string(trim(raw.substr(0, i), kLineBlanks));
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
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(pos, end - pos), kLineBlanks);
        pos = end + 1;
        ++number;
        if (line.empty() || line.front() == '#') continue;
        if (line.substr(0, 7) == "export " || line.substr(0, 7) == "export\t")
            line = trim(line.substr(7), kLineBlanks);
        const auto equals = line.find('=');
        std::optional<std::string> value;
        std::string_view key;
        if (equals != std::string_view::npos) {
            key = trim(line.substr(0, equals), kLineBlanks);
            if (is_key(key)) value = parse_value(line.substr(equals + 1));
        }
        if (value && value->find('\0') == std::string::npos) {
            content.entries.push_back({std::string(key), std::move(*value)});
        } else {
            content.rejected_lines.push_back(number);
        }
    }
    return content;
}

EnvFileContent read_env_file(const std::string& path) {
    using Kind = CappedReadError::Kind;
    auto text = read_capped_file_at(AT_FDCWD, path, kMaxEnvFileSize);
    if (text) return parse_env_text(*text);
    const CappedReadError& error = text.error();
    const std::string what = "cannot read " + path;
    switch (error.kind) {
        case Kind::kNotRegular:
            if (S_ISDIR(error.mode)) throw std::system_error(EISDIR, std::generic_category(), what);
            throw std::runtime_error(what + ": it is " + file_kind(error.mode) +
                                     ", not a regular file");
        case Kind::kTooLarge:
            throw std::runtime_error(what + ": it is larger than 1 MiB");
        case Kind::kCannotOpen:
        case Kind::kReadFailed:
            break;
    }
    throw std::system_error(error.code, what);
}

void apply_env_entries(const std::vector<EnvEntry>& entries) {
    // One pass over the environment and the entries, then one new environment array:
    // getenv and setenv search the whole environment on every call, which made loading
    // quadratic in the number of entries. A key set in the process environment wins, while
    // a key given twice in the file takes its last value.
    std::unordered_set<std::string_view> preset;
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        const std::string_view text = *variable;
        preset.insert(text.substr(0, text.find('=')));
    }
    std::unordered_map<std::string_view, std::size_t> last_of;
    std::vector<std::string_view> added_keys;  // file order of first appearance
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view key = entries[i].key;
        if (!is_key(key)) throw std::invalid_argument("cannot set " + entries[i].key);
        if (preset.contains(key)) continue;
        if (last_of.insert_or_assign(key, i).second) added_keys.push_back(key);
    }
    if (added_keys.empty()) return;

    // The variables live until the process ends, as those set by setenv do, and are never
    // freed, so environ stays valid through exit handlers too. Each call makes a new array,
    // so an environment handed out earlier stays intact.
    static auto& kept_variables = *new std::vector<std::unique_ptr<char[]>>;
    static auto& kept_arrays = *new std::vector<std::unique_ptr<char*[]>>;
    std::size_t count = 0;
    while (environ != nullptr && environ[count] != nullptr) ++count;
    auto array = std::make_unique<char*[]>(count + added_keys.size() + 1);
    std::copy_n(environ, count, array.get());
    for (const std::string_view key : added_keys) {
        const std::string& value = entries[last_of.at(key)].value;
        auto variable = std::make_unique<char[]>(key.size() + 1 + value.size() + 1);
        char* end = std::copy(key.begin(), key.end(), variable.get());
        *end++ = '=';
        end = std::copy(value.begin(), value.end(), end);
        *end = '\0';
        array[count++] = variable.get();
        kept_variables.push_back(std::move(variable));
    }
    array[count] = nullptr;
    environ = array.get();
    kept_arrays.push_back(std::move(array));
}

}  // namespace platform
