#include "selection/folder_patterns.hpp"

#include <fnmatch.h>

#include <algorithm>

PatternSelection select_by_patterns(const std::vector<TerraformFolder>& folders,
                                    const std::vector<std::string>& patterns) {
    PatternSelection result;
    std::vector<bool> taken(folders.size(), false);
    for (const std::string& pattern : patterns) {
        // A folder's exact name selects that folder alone: "env[1]" is not the class "env1".
        bool exact = false;
        for (const auto& folder : folders) exact = exact || folder.name == pattern;
        bool matched = false;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const bool match = exact ? folders[i].name == pattern
                                     : fnmatch(pattern.c_str(), folders[i].name.c_str(),
                                               FNM_PATHNAME | FNM_PERIOD) == 0;
            if (!match) continue;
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
        if (std::find(result.indexes.begin(), result.indexes.end(), index) == result.indexes.end())
            result.indexes.push_back(index);
    }
    return result;
}
