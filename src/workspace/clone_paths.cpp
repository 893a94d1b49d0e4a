#include "workspace/clone_paths.hpp"

#include <limits.h>
#include <stdlib.h>

std::optional<std::string> real_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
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
