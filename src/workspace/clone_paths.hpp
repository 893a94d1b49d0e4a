#pragma once

#include <optional>
#include <string>

// Paths inside the clone, with links resolved.

// The absolute path with every link resolved; nothing when it does not resolve.
std::optional<std::string> real_path(const std::string& path);

// `path` (absolute, links resolved) relative to the clone's resolved root; nothing when it
// lies outside.
std::optional<std::string> inside_clone(const std::string& root, const std::string& path);
