#include "workspace/clone_paths.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <memory>

std::optional<std::string> real_path(const std::string& path) {
    // Allocated by realpath, so no path is cut at PATH_MAX; freed whatever happens.
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// `path` (absolute, links resolved) relative to the clone's resolved root; nothing when it
// lies outside.
std::optional<std::string> inside_clone(const std::string& root, const std::string& path) {
    if (path == root) return std::string();
    if (path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/')
        return path.substr(root.size() + 1);
    return std::nullopt;
}
