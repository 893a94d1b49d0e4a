/*
 * Resolves a path one component at a time, keeping what is resolved so far, a queue of components
 * still to come, and the tail that does not exist. A link's target goes back into the queue, so
 * links inside targets are followed by the same loop. While a ResolvedPathMemory lives,
 * directories it already knows skip the lstat call.
 */
#include "plan/resolved_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace {

std::atomic<ResolvedPathMemory*> active_memory{nullptr};

// As the kernel follows them, at most this many links on one path.
constexpr int kMaxLinks = 40;

// Empty parts are dropped, so "a//b/" gives a and b. With `front`, the parts go in as one run
// ahead of what is pending, which keeps their order.
void push_components(std::string_view path, std::deque<std::string>& into, bool front) {
    std::vector<std::string> parts;
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > from) parts.emplace_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    if (front) {
        into.insert(into.begin(), parts.begin(), parts.end());
    } else {
        into.insert(into.end(), parts.begin(), parts.end());
    }
}

std::string parent_of(const std::string& dir) {
    const std::size_t slash = dir.rfind('/');
    // The root is its own parent, so ".." cannot climb above "/".
    return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

std::string joined(const std::string& dir, const std::string& name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path.append(dir);
    if (dir != "/") path.push_back('/');
    path.append(name);
    return path;
}

std::optional<std::string> link_target(const std::string& path, off_t size) {
    // The extra byte exposes a cut-off target: readlink does not report one, but a completely
    // filled buffer means the link may be longer. Some links, such as those in /proc, report size
    // 0, hence the 256.
    std::string target(static_cast<std::size_t>(size > 0 ? size : 256) + 1, '\0');
    const ssize_t got = readlink(path.c_str(), target.data(), target.size());
    if (got < 0 || static_cast<std::size_t>(got) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(got));
    return target;
}

}  // namespace

ResolvedPathMemory::ResolvedPathMemory() : outer_(active_memory.exchange(this)) {}
ResolvedPathMemory::~ResolvedPathMemory() {
    // Puts back the memory that was active before, so nested ones must end in the reverse order of
    // their start.
    active_memory = outer_;
}

std::string resolved_path(const std::string& path) {
    ResolvedPathMemory* const memory = active_memory;
    std::string start = path;
    if (start.empty() || start[0] != '/') {
        std::error_code error;
        start = std::filesystem::absolute(path, error).string();
        if (error) return std::filesystem::path(path).lexically_normal().string();
    }
    std::deque<std::string> pending;
    push_components(start, pending, false);
    std::string resolved = "/";
    std::string rest;  // what does not exist, joined as it comes
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        // Below a missing component there is nothing to look up, so even ".." is just appended and
        // folded at the end: "missing/../b" under "/a" gives "/a/b".
        if (!rest.empty()) {
            rest.push_back('/');
            rest.append(part);
            continue;
        }
        if (part == ".") continue;
        if (part == "..") {
            // Cutting the text is correct because `resolved` holds no links by now; doing it
            // before following them could give another directory.
            resolved = parent_of(resolved);
            continue;
        }
        std::string candidate = joined(resolved, part);
        if (memory != nullptr && memory->known_directory(candidate)) {
            resolved = std::move(candidate);
            continue;
        }
        struct stat about {};
        if (lstat(candidate.c_str(), &about) != 0) {
            rest = part;
            continue;
        }
        if (S_ISLNK(about.st_mode)) {
            const std::optional<std::string> target = link_target(candidate, about.st_size);
            if (!target || ++links > kMaxLinks) {
                rest = part;  // unreadable or a loop: taken as written from here
                continue;
            }
            // A relative target continues from the directory that holds the link: "/a/l" pointing
            // to "../b" gives "/b". An absolute one starts again from the root.
            if (!target->empty() && (*target)[0] == '/') resolved.assign(1, '/');
            push_components(*target, pending, true);
            continue;
        }
        // lstat does not follow links, so a directory seen here is a real one and can be
        // remembered as such.
        if (memory != nullptr && S_ISDIR(about.st_mode)) memory->add_directory(candidate);
        resolved = std::move(candidate);
    }
    if (rest.empty()) return resolved;
    return std::filesystem::path(joined(resolved, rest)).lexically_normal().string();
}
