/*
 * Turns the user's folder patterns or exact names into indexes into the folder list, collecting
 * whatever found no folder instead of failing. Patterns without a "**" part go to fnmatch whole;
 * the others are split at "/" and matched part by part with backtracking. Both entry points only
 * read the folder list, so the indexes hold only while its order stays unchanged.
 */
#include "selection/folder_patterns.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <string_view>

namespace {

// Empty parts are kept: "a//b" gives "a", "", "b", and an empty path gives one empty part.
std::vector<std::string> parts_of(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', start)) {
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    parts.push_back(path.substr(start));
    return parts;
}

// The pattern's parts from `p` match the name's parts from `n`: a "**" part takes any number
// of parts (none included) that do not begin with ".", every other part is matched alone as
// the shell matches a file name.
bool parts_match(const std::vector<std::string>& pattern, std::size_t p,
                 const std::vector<std::string>& name, std::size_t n) {
    if (p == pattern.size()) return n == name.size();
    if (pattern[p] == "**") {
        for (std::size_t taken = n;; ++taken) {
            if (parts_match(pattern, p + 1, name, taken)) return true;
            if (taken == name.size() || name[taken].starts_with('.')) return false;
        }
    }
    return n < name.size() && fnmatch(pattern[p].c_str(), name[n].c_str(), FNM_PERIOD) == 0 &&
           parts_match(pattern, p + 1, name, n + 1);
}

bool pattern_matches(const std::string& pattern, const std::string& name) {
    const std::vector<std::string> parts = parts_of(pattern);
    if (std::find(parts.begin(), parts.end(), "**") == parts.end())
        return fnmatch(pattern.c_str(), name.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0;
    return parts_match(parts, 0, parts_of(name), 0);
}

}  // namespace

PatternSelection select_by_patterns(const std::vector<TerraformFolder>& folders,
                                    const std::vector<std::string>& patterns) {
    PatternSelection result;
    // Shared by all patterns, so a folder keeps the place its first matching pattern gave it.
    std::vector<bool> taken(folders.size(), false);
    for (const std::string& pattern : patterns) {
        // A folder's exact name selects that folder alone: "env[1]" is not the class "env1".
        bool exact = false;
        for (const auto& folder : folders) exact = exact || folder.name == pattern;
        bool matched = false;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const bool match =
                exact ? folders[i].name == pattern : pattern_matches(pattern, folders[i].name);
            if (!match) continue;
            // Set before the repeat check: a pattern whose folders were all taken earlier still
            // counts as matched.
            matched = true;
            if (taken[i]) continue;
            taken[i] = true;
            result.indexes.push_back(static_cast<int>(i));
        }
        if (!matched) result.unmatched.push_back(pattern);
    }
    return result;
}

PatternSelection select_exactly(const std::vector<TerraformFolder>& folders,
                                const std::vector<std::string>& names) {
    PatternSelection result;
    for (const std::string& name : names) {
        const auto found = std::find_if(folders.begin(), folders.end(),
                                        [&](const TerraformFolder& f) { return f.name == name; });
        if (found == folders.end()) {
            result.unmatched.push_back(name);
            continue;
        }
        const int index = static_cast<int>(found - folders.begin());
        // A repeated name is dropped here, not reported as unmatched.
        if (std::find(result.indexes.begin(), result.indexes.end(), index) == result.indexes.end())
            result.indexes.push_back(index);
    }
    return result;
}
