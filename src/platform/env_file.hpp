#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct EnvEntry {
    std::string key;
    std::string value;
};

struct EnvFileContent {
    std::vector<EnvEntry> entries;    // in file order
    std::vector<int> rejected_lines;  // 1-based numbers of lines that are no assignment
};

// Parses .env text: KEY=VALUE lines, an optional "export " before the key, "#" comment
// lines and blank lines. 'single quoted' values are literal; "double quoted" values know
// \n, \", \\ escapes; unquoted values are trimmed and " #" starts a comment.
EnvFileContent parse_env_text(std::string_view text);

// Reads and parses the file at path. Throws std::system_error when it cannot be read.
EnvFileContent read_env_file(const std::string& path);

// Adds entries to the process environment; a variable that is already set is kept.
void apply_env_entries(const std::vector<EnvEntry>& entries);

}  // namespace platform
