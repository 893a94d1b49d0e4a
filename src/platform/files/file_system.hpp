#pragma once

#include <optional>
#include <string>

namespace platform {

// Throws std::system_error for the errno value `error`, its message "what: <strerror>".
[[noreturn]] void fail(int error, const std::string& what);

// The directory part of a path: "." for a bare name, "/" for an entry of the root.
std::string directory_of(const std::string& path);

// True when path names an entry of any kind that can be examined (links are followed:
// a broken link does not exist).
bool path_exists(const std::string& path);

// True when an entry exists at path itself (a link counts, whatever it points at).
bool entry_exists(const std::string& path);

// Throws std::system_error ("cannot enter directory 'dir': ...") unless dir is a directory
// that can be entered: it exists, is a directory (links followed) and may be searched.
void check_enterable_directory(const std::string& dir);

// "dir/name", without doubling a "/" that dir already ends in. An absolute name stands alone.
std::string join_path(const std::string& dir, const std::string& name);

// The absolute path with every link resolved; nothing when it does not resolve: the one
// realpath.
std::optional<std::string> real_path(const std::string& path);

// Where `path` lies seen from `root`, both absolute and normal: "" for the root itself, the
// relative path for one below it, nothing for one outside ("/" holds every absolute path).
// Compared as written: give real_path's answers where a link must not lead out. The one test
// of a path inside the clone.
std::optional<std::string> path_below(const std::string& root, const std::string& path);

// Creates dir and its missing parents; an existing directory is accepted.
// Throws std::system_error naming the path that could not be made.
void create_directories(const std::string& dir);

// Removes the directory at path with everything below it without ever following a symbolic
// link: links are removed as links, and a link swapped in while we work is removed as one.
// Refuses (std::system_error, nothing removed) a path that is a link or not a directory.
// The entry named `remove_last` directly in path, if any, goes after all the others, just
// before the directory itself (a lock file that must protect the removal to its end).
void remove_tree(const std::string& path, const std::string& remove_last = {});

}  // namespace platform
