/*
 * Works out which plugin cache directory Terraform would use, and holds the lock that serialises
 * use of the DNS tool. plugin_cache_dir reads its sources from weakest to strongest, each setting
 * it finds replacing the one before, and expands environment variables only in the final winner.
 * The configuration files are searched as plain text for the one setting rather than parsed.
 */
#include "steps/shared_resources.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/files/directory_entries.hpp"

namespace {

// Treats an unset variable and an empty one alike, so an empty TF_CLI_CONFIG_FILE still falls
// through to the next source.
std::optional<std::string> non_empty(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// The quoted value of `plugin_cache_dir = "..."` in the CLI configuration's text.
std::optional<std::string> cache_dir_setting(const std::string& text) {
    constexpr std::string_view kKey = "plugin_cache_dir";
    for (std::size_t at = text.find(kKey); at != std::string::npos;
         at = text.find(kKey, at + kKey.size())) {
        std::size_t i = at + kKey.size();
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        // The key may be just the start of a longer word: in `plugin_cache_dir_x = "/a"` the next
        // character is "_", so the search moves on to the next occurrence.
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size() || text[i] != '"') continue;
        const std::size_t end = text.find('"', i + 1);
        if (end == std::string::npos) return std::nullopt;
        return non_empty(text.substr(i + 1, end - i - 1).c_str());
    }
    return std::nullopt;
}

}  // namespace

std::string expand_environment(std::string_view text) {
    const auto name_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "$" at the very end has no name after it and is kept as it is.
        if (text[i] != '$' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        std::string name;
        std::size_t next = i + 1;
        if (text[next] == '{') {
            // Without a closing brace the "$" is kept literally, and the loop carries on with the
            // "{" as ordinary text.
            const std::size_t close = text.find('}', next);
            if (close == std::string_view::npos) {
                out += text[i];
                continue;
            }
            name = std::string(text.substr(next + 1, close - next - 1));
            next = close + 1;
        } else {
            while (next < text.size() && name_char(text[next])) name += text[next++];
            if (name.empty()) {
                out += text[i];
                continue;
            }
        }
        if (const char* value = std::getenv(name.c_str())) out += value;
        // Steps back one because the loop adds one. In "$HOME/cache" the name ends at next = 5, so
        // i becomes 4 and the loop resumes at the "/". The inserted value is not scanned again, so
        // a "$" inside it stays.
        i = next - 1;
    }
    return out;
}

namespace {

std::optional<std::string> setting_in(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return cache_dir_setting(text);
}

// The CLI configuration's own directory's *.tfrc files, in name order.
std::vector<std::string> config_dir_files(const std::string& home) {
    std::vector<std::string> files;
    const std::string dir = home + "/.terraform.d";
    for (const std::string& name :
         platform::entry_names(dir).value_or(std::vector<std::string>{})) {
        if (name.size() > 5 && name.ends_with(".tfrc")) {  // a name before the ending
            files.push_back(dir + "/" + name);
        }
    }
    // The order decides the result: the caller lets each later file override the earlier ones, and
    // the directory listing is not relied on for any order.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::optional<std::string> plugin_cache_dir() {
    std::optional<std::string> dir;
    const std::optional<std::string> home = non_empty(std::getenv("HOME"));
    std::optional<std::string> config = non_empty(std::getenv("TF_CLI_CONFIG_FILE"));
    if (!config) config = non_empty(std::getenv("TERRAFORM_CONFIG"));
    if (!config && home) config = *home + "/.terraformrc";
    if (config) {
        // A file that cannot be read or lacks the setting leaves the earlier value standing.
        if (auto setting = setting_in(*config)) dir = std::move(setting);
    }
    if (home) {
        for (const std::string& file : config_dir_files(*home)) {
            if (auto setting = setting_in(file)) dir = std::move(setting);
        }
    }
    if (auto from_env = non_empty(std::getenv("TF_PLUGIN_CACHE_DIR"))) dir = std::move(from_env);
    if (!dir) return std::nullopt;
    return non_empty(expand_environment(*dir).c_str());
}

std::mutex& dns_tool_lock() {
    // Initialised once, on first use, even when several threads arrive together, so every caller
    // gets the same mutex.
    static std::mutex lock;
    return lock;
}
