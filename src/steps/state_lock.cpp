#include "steps/state_lock.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

constexpr std::string_view kLockError = "Error acquiring the state lock";
constexpr std::string_view kLockInfo = "Lock Info:";
constexpr std::string_view kFrame = "\u2502";   // the bar that frames Terraform's diagnostics
constexpr std::string_view kBoxTop = "\u2577";  // the corner that opens one
// The http backend's message: its "Lock Info:" is always this run's own refused request.
constexpr std::string_view kHttpLocked = "HTTP remote state already locked";

// A diagnostic line without its frame and the blanks that lead it; what ends it stays, so a
// value is taken whole to the end of its line.
std::string_view content_of(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_start(line, " \t");
    if (line.starts_with(kFrame)) line.remove_prefix(kFrame.size());
    return trim_start(line, " \t");
}

struct Line {
    std::string_view raw;      // colour codes removed
    std::string_view content;  // and the frame
};

std::vector<Line> lines_of(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        lines.push_back({raw, content_of(raw)});
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Where Terraform's first error diagnostic begins: in a box, the line after the box's top
// corner; plain, an "Error: " line at column 0 after a blank line or at the start. Text a
// diagnostic quotes (a command's output, a precondition's message) sits inside the box, or
// after the diagnostic's own header, so it can never be the first.
std::optional<std::size_t> first_error_header(const std::vector<Line>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view raw = trim(lines[i].raw);
        const bool boxed = i > 0 && trim(lines[i - 1].raw) == kBoxTop && raw.starts_with(kFrame) &&
                           lines[i].content.starts_with("Error: ");
        const bool plain =
            (i == 0 || trim(lines[i - 1].raw).empty()) && lines[i].raw.starts_with("Error: ");
        if (boxed || plain) return i;
    }
    return std::nullopt;
}

// "Key:   value" -> value, when the line starts with key and a colon.
std::optional<std::string_view> field(std::string_view line, std::string_view key) {
    if (!line.starts_with(key) || line.substr(key.size(), 1) != ":") return {};
    return trim_start(line.substr(key.size() + 1), " \t");
}

// The lock ID in the http backend's "already locked: ID=..." message, whole to the end of its
// line; the message may wrap before it.
std::string refused_by_id(const std::vector<Line>& lines, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const auto at = lines[i].content.find("ID=");
        if (at != std::string_view::npos) return std::string(lines[i].content.substr(at + 3));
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
    const std::vector<Line> lines = lines_of(plain);
    const std::optional<std::size_t> header = first_error_header(lines);
    if (!header || trim(lines[*header].content) != std::string("Error: ").append(kLockError))
        return std::nullopt;

    std::size_t info_line = *header + 1;
    while (info_line < lines.size() && trim(lines[info_line].content) != kLockInfo) ++info_line;
    bool from_http = false;
    for (std::size_t i = *header; i < info_line; ++i)
        from_http = from_http || lines[i].content.find(kHttpLocked) != std::string_view::npos;
    if (from_http) {
        // The block describes our own request: the holder is known by the message's ID at
        // most (none when the server's answer could not be read).
        StateLock holder;
        holder.id = refused_by_id(lines, *header, info_line);
        return holder;
    }
    if (info_line == lines.size()) return std::nullopt;  // no lock was taken: nothing to name

    StateLock described;
    std::array<std::pair<std::string_view, std::string*>, 6> fields{{
        {"ID", &described.id},
        {"Path", &described.path},
        {"Operation", &described.operation},
        {"Who", &described.who},
        {"Version", &described.version},
        {"Created", &described.created},
    }};
    std::array<bool, 6> taken{};
    for (std::size_t i = info_line + 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i].content;
        bool known = field(line, "Info").has_value();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const auto text = field(line, fields[f].first);
            if (!text) continue;
            known = true;
            // The first line of each field is Terraform's; later ones come from a value
            // (Info's, say) that spans lines.
            if (taken[f]) continue;
            taken[f] = true;
            *fields[f].second = f == 0 ? std::string(*text) : std::string(trim(*text));
        }
        if (!known) break;  // the block ends at the first line of another kind
    }
    return described;
}

std::string state_lock_warning(const std::string& folder_path, const StateLock& lock) {
    // Each outside text is made visible on its own, before quoting: the quoting's own
    // backslashes must stay as they are for the command to be copied as it stands.
    const auto visible = [](std::string_view text) { return visible_text(text); };
    const std::string path = visible(folder_path);
    if (lock.id.empty()) {
        return "The state of " + path +
               " is locked by another run; Terraform did not say which run or which lock, so "
               "there is no lock ID to release it with.";
    }
    const std::string id = visible(lock.id);
    std::string text = "The state of " + path + " is locked by ";
    text += lock.who.empty() ? "another run" : visible(lock.who);
    if (!lock.created.empty()) text += " since " + visible(lock.created);
    if (!lock.operation.empty()) text += " for " + visible(operation_word(lock.operation));
    text += " (lock ID " + id;
    if (lock.who.empty()) text += "; Terraform did not say who holds it or since when";
    // After "--" an ID that begins with "-" is the lock's, not an option.
    text += "). Once that run is known to be over, release the lock with: terraform -chdir=" +
            shell_word(path) + " force-unlock " + (id.starts_with('-') ? "-- " : "") +
            shell_word(id);
    return text;
}
