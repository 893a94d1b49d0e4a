#include "steps/shared_resources.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/signals/interrupt.hpp"

namespace {

constexpr const char* kLockFileName = ".tfrunner-init.lock";
constexpr int kTurnPollMs = 100;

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

std::mutex& in_process_init_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::optional<std::string> plugin_cache_dir() {
    if (auto dir = non_empty(std::getenv("TF_PLUGIN_CACHE_DIR"))) return dir;
    std::optional<std::string> config = non_empty(std::getenv("TF_CLI_CONFIG_FILE"));
    if (!config) {
        const std::optional<std::string> home = non_empty(std::getenv("HOME"));
        if (!home) return std::nullopt;
        config = *home + "/.terraformrc";
    }
    std::ifstream file(*config);
    if (!file) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return cache_dir_setting(text);
}

PluginCacheTurn::PluginCacheTurn() {
    const std::optional<std::string> dir = plugin_cache_dir();
    if (!dir) return;
    for (;;) {
        platform::throw_if_interrupted();
        try {
            lock_.emplace(*dir, kLockFileName);
            return;
        } catch (const platform::LockHeldElsewhere&) {
            // Another init, of this run or another, holds it: wait a moment, Ctrl-C let in.
            platform::wait_interruptibly(nullptr, 0, kTurnPollMs);
        } catch (const std::system_error&) {
            // No lock file there (read-only, say): this run's inits still take turns.
            in_process_ = std::unique_lock(in_process_init_lock());
            return;
        }
    }
}

std::mutex& dns_tool_lock() {
    static std::mutex lock;
    return lock;
}
