/*
 * Finds local module paths in Terraform text and folds such a path into a directory relative to
 * the clone. The scan goes line by line, carrying only a brace depth from one line to the next;
 * small helpers consume tokens from the front of a view, so a line is matched by chaining them.
 * Folding is separate and works on path text alone, without touching the disk.
 */
#include "selection/module_sources.hpp"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim_left(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    return text;
}

// Consumes `word` at the start of text (after blanks); false when it is not there.
bool take(std::string_view& text, std::string_view word) {
    text = trim_left(text);
    // A view shorter than the word simply compares unequal. On failure only the leading blanks are
    // gone, so callers try tokens in order and stop at the first miss.
    if (text.substr(0, word.size()) != word) return false;
    text.remove_prefix(word.size());
    return true;
}

// Consumes a quoted string at the start of text (after blanks) into `value`.
bool take_string(std::string_view& text, std::string& value) {
    text = trim_left(text);
    if (text.empty() || text.front() != '"') return false;
    const auto end = text.find('"', 1);
    if (end == std::string_view::npos) return false;
    value = std::string(text.substr(1, end - 1));
    text.remove_prefix(end + 1);
    return true;
}

// Net change of brace depth on a line, braces inside quoted strings left out.
int brace_balance(std::string_view line) {
    int balance = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Skips the escaped character, so \" does not end the string and braces after it stay
            // uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '#' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
            break;
        } else if (c == '{') {
            ++balance;
        } else if (c == '}') {
            --balance;
        }
    }
    return balance;
}

bool is_local_source(std::string_view source) {
    return source.substr(0, 2) == "./" || source.substr(0, 3) == "../";
}

// `source = "..."` at the start of text.
std::optional<std::string> source_assignment(std::string_view text) {
    std::string value;
    if (!take(text, "source") || !take(text, "=") || !take_string(text, value)) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> local_module_sources(std::string_view terraform_text) {
    std::vector<std::string> sources;
    int depth = 0;  // inside a module block: the depth relative to it; 0 outside
    std::size_t start = 0;
    while (start <= terraform_text.size()) {
        // The last line may lack a newline: find then gives npos and min cuts it to the text's
        // size. start becomes size + 1, which ends the loop.
        const auto end = std::min(terraform_text.find('\n', start), terraform_text.size());
        std::string_view line = terraform_text.substr(start, end - start);
        start = end + 1;

        if (depth == 0) {
            std::string_view rest = line;
            std::string name;
            if (!take(rest, "module") || !take_string(rest, name) || !take(rest, "{")) continue;
            // A one-line block: module "x" { source = "./x" }
            if (const auto source = source_assignment(rest); source && is_local_source(*source))
                sources.push_back(*source);
            // The opening brace was already consumed, hence the 1. An empty rest leaves depth 1; a
            // rest of source = "./x" } gives 1 - 1 = 0, so the block is already closed.
            depth = 1 + brace_balance(rest);
            if (depth < 0) depth = 0;
            continue;
        }
        // Tested before this line's braces are counted. After "providers = {" the depth is 2, so a
        // source line in there is passed over until the closing brace brings it back to 1.
        if (depth == 1) {
            if (const auto source = source_assignment(line); source && is_local_source(*source))
                sources.push_back(*source);
        }
        depth += brace_balance(line);
        if (depth < 0) depth = 0;
    }
    return sources;
}

std::optional<std::string> resolve_module_dir(const std::string& folder,
                                              const std::string& source) {
    // Acts as a stack shared by both paths: the folder fills it, then the source climbs and
    // descends from there. "env/dev" with "../../modules/x" pops both parts and leaves
    // "modules/x".
    std::vector<std::string> parts;
    const auto add_all = [&](std::string_view path) {
        std::size_t start = 0;
        while (start <= path.size()) {
            const auto end = std::min(path.find('/', start), path.size());
            const std::string_view part = path.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                // Climbing above the clone's root fails at once, even if later parts would lead
                // back in.
                if (parts.empty()) return false;
                parts.pop_back();
            } else {
                parts.emplace_back(part);
            }
        }
        return true;
    };
    if (!add_all(folder) || !add_all(source)) return std::nullopt;
    std::string dir;
    for (const auto& part : parts) dir += (dir.empty() ? "" : "/") + part;
    return dir;
}
