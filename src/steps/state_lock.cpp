#include "steps/state_lock.hpp"

#include <array>
#include <cctype>
#include <vector>

#include "platform/terminal/visible_text.hpp"
#include "text/strings.hpp"

namespace {

constexpr std::string_view kLockError = "Error acquiring the state lock";
constexpr std::string_view kLockInfo = "Lock Info:";
constexpr std::string_view kFrame = "\u2502";  // the bar that frames Terraform's diagnostics

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A diagnostic line without its frame and surrounding blanks.
std::string_view content_of(std::string_view line) {
    line = trimmed(line);
    if (line.substr(0, kFrame.size()) == kFrame) line.remove_prefix(kFrame.size());
    return trimmed(line);
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(content_of(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "Key:   value" -> value, when the line starts with key and a colon.
std::optional<std::string_view> field(std::string_view line, std::string_view key) {
    if (line.substr(0, key.size()) != key || line.substr(key.size(), 1) != ":") return {};
    return trimmed(line.substr(key.size() + 1));
}

// The lock ID in an http backend's "already locked: ID=..." message, which may wrap.
std::string refused_by_id(const std::vector<std::string_view>& lines, std::size_t from,
                          std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const auto at = lines[i].find("ID=");
        if (at == std::string_view::npos) continue;
        std::string_view id = lines[i].substr(at + 3);
        return std::string(id.substr(0, id.find_first_of(" \t")));
    }
    return {};
}

std::string operation_word(std::string_view operation) {
    constexpr std::string_view kPrefix = "OperationType";
    if (operation.substr(0, kPrefix.size()) != kPrefix || operation.size() == kPrefix.size())
        return std::string(operation);
    std::string word(operation.substr(kPrefix.size()));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

}  // namespace

std::optional<StateLock> parse_state_lock(std::string_view terraform_stderr) {
    const std::string plain = without_colour_codes(terraform_stderr);
    const std::vector<std::string_view> lines = lines_of(plain);
    std::size_t error_line = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(kLockError) != std::string_view::npos) {
            error_line = i;
            break;
        }
    }
    if (error_line == lines.size()) return std::nullopt;

    std::size_t info_line = error_line;
    while (info_line < lines.size() && lines[info_line] != kLockInfo) ++info_line;
    StateLock described;
    const std::array<std::pair<std::string_view, std::string*>, 6> fields{{
        {"ID", &described.id},
        {"Path", &described.path},
        {"Operation", &described.operation},
        {"Who", &described.who},
        {"Version", &described.version},
        {"Created", &described.created},
    }};
    for (std::size_t i = info_line + 1; i < lines.size(); ++i) {
        bool known = false;
        for (const auto& [key, value] : fields) {
            if (const auto text = field(lines[i], key)) {
                *value = std::string(*text);
                known = true;
            }
        }
        if (!known && field(lines[i], "Info")) known = true;
        if (!known) break;  // the block ends at the first line of another kind
    }

    const std::string refused_by = refused_by_id(lines, error_line, info_line);
    if (!refused_by.empty() && refused_by != described.id) {
        // The block is this run's own request: only the holder's ID is known.
        StateLock holder;
        holder.id = refused_by;
        return holder;
    }
    if (described.id.empty()) return std::nullopt;
    return described;
}

std::string state_lock_warning(const std::string& folder_path, const StateLock& lock) {
    // Each outside text is made visible on its own, before quoting: the quoting's own
    // backslashes must stay as they are for the command to be copied as it stands.
    const auto visible = [](std::string_view text) { return platform::visible_text(text); };
    const std::string path = visible(folder_path);
    const std::string id = visible(lock.id);
    std::string text = "The state of " + path + " is locked by ";
    text += lock.who.empty() ? "another run" : visible(lock.who);
    if (!lock.created.empty()) text += " since " + visible(lock.created);
    if (!lock.operation.empty()) text += " for " + visible(operation_word(lock.operation));
    text += " (lock ID " + id;
    if (lock.who.empty()) text += "; Terraform did not say who holds it or since when";
    text += "). Once that run is known to be over, release the lock with: terraform -chdir=" +
            shell_word(path) + " force-unlock " + shell_word(id);
    return text;
}
