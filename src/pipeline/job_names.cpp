/*
 * Derives a unique CI job name from each folder name in two steps: safe_name reduces the name to
 * the permitted characters, then job_names adds a number while the result is already in use. The
 * set of used names holds lowercase forms, whereas the names returned keep their case.
 */
#include "pipeline/job_names.hpp"

#include <cctype>
#include <set>

namespace {

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Engines cap a job's name; a long path keeps its start, which tells folders apart best.
constexpr std::size_t kLongest = 90;

std::string safe_name(const std::string& folder) {
    std::string name;
    for (const char c : folder) name += plain(c) ? c : '-';
    // "2024" becomes "_2024", and an empty folder name becomes "_".
    if (name.empty() ||
        !(std::isalpha(static_cast<unsigned char>(name.front())) != 0 || name.front() == '_'))
        name.insert(name.begin(), '_');
    if (name.size() > kLongest) name.resize(kLongest);
    return name;
}

}  // namespace

std::vector<std::string> job_names(const std::vector<std::string>& folder_names,
                                   const std::vector<std::string>& taken) {
    std::set<std::string> used;
    for (const std::string& name : taken) used.insert(lowered(name));
    std::vector<std::string> names;
    names.reserve(folder_names.size());
    for (const std::string& folder : folder_names) {
        const std::string base = safe_name(folder);
        std::string name = base;
        // "a/b", "a.b" and "A-B" give "a-b", "a-b-2" and "A-B-3". Names made here count as used
        // too, so a later folder called "a-b-2" becomes "a-b-2-2".
        for (int suffix = 2; used.count(lowered(name)) != 0; ++suffix)
            name = base + "-" + std::to_string(suffix);
        used.insert(lowered(name));
        names.push_back(std::move(name));
    }
    return names;
}
