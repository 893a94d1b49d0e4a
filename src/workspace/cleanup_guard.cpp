/*
 * Finds a reason why a directory must not be removed. The target and the places it is compared
 * with are resolved first, so a link and its destination count as the same directory. The checks
 * run in a fixed order and the first match supplies the text.
 */
#include "workspace/cleanup_guard.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/files/file_system.hpp"

namespace {

std::optional<std::string> resolved(const char* path) {
    // Covers an unset HOME, a missing account entry and an empty `kept`: each simply drops out of
    // the checks.
    if (path == nullptr || *path == '\0') return std::nullopt;
    return platform::real_path(path);
}

// `inner` is `outer` or lies below it.
bool lies_within(const std::string& inner, const std::string& outer) {
    return platform::path_below(outer, inner).has_value();
}

}  // namespace

std::optional<std::string> reason_never_to_remove(const std::string& dir, const std::string& kept) {
    const std::optional<std::string> target = resolved(dir.c_str());
    if (!target) return std::nullopt;
    if (*target == "/") return "it is the root directory";

    const std::optional<std::string> current = resolved(".");
    std::vector<std::string> homes;
    const passwd* account = getpwuid(getuid());
    // Both homes are guarded, since HOME may differ from the account's entry.
    for (const char* home : {std::getenv("HOME"), account ? account->pw_dir : nullptr}) {
        if (auto home_dir = resolved(home)) homes.push_back(std::move(*home_dir));
    }
    if (const std::optional<std::string> checkout = resolved(kept.c_str());
        checkout && lies_within(*checkout, *target))
        return "it holds the checkout " + kept;
    // Exact matches come before the "holds" tests, because lies_within is also true for equal
    // paths.
    if (current == target) return "it is the current directory";
    for (const auto& home : homes) {
        if (home == *target) return "it is the home directory";
    }
    if (current && lies_within(*current, *target)) return "it holds the current directory";
    for (const auto& home : homes) {
        if (lies_within(home, *target)) return "it holds the home directory";
    }
    return std::nullopt;
}
