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

// Reads and parses the file at path, a regular file of at most 1 MiB. Throws
// std::system_error when it cannot be read and std::runtime_error when it is no regular
// file (a FIFO is refused without waiting for a writer) or larger than that.
EnvFileContent read_env_file(const std::string& path);

// Adds entries to the process environment; a variable that is already set is kept. Takes
// time linear in the number of entries and variables. Throws std::invalid_argument for a
// key that is no variable name.
void apply_env_entries(const std::vector<EnvEntry>& entries);

}  // namespace platform
