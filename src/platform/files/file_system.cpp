#include "platform/files/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files/unique_dir.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/signals/interrupt.hpp"

namespace platform {

void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

void remove_entry(int dir_fd, const std::string& name, const std::string& path);

// Empties the directory open at dir_fd (its path is for messages only), the entry named
// `last` after all the others.
void empty_directory(int dir_fd, const std::string& path, std::string_view last = {}) {
    UniqueFd listing_fd(dup(dir_fd));
    if (!listing_fd.valid()) fail(errno, "cannot list '" + path + "'");
    UniqueDir dir(std::move(listing_fd));
    if (!dir.valid()) fail(errno, "cannot list '" + path + "'");
    // Collect first: removing entries while readdir runs may skip some.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    const int read_error = errno;
    dir.reset();
    if (read_error != 0) fail(read_error, "cannot list '" + path + "'");
    if (!last.empty()) {
        std::stable_partition(names.begin(), names.end(),
                              [&](const std::string& name) { return name != last; });
    }

    for (const auto& name : names) {
        throw_if_interrupted();
        remove_entry(dir_fd, name, path + "/" + name);
    }
}

// Removes one entry of the directory open at dir_fd. Only descriptors are followed, never a
// name: a link, even one swapped in since the listing, fails to open with O_NOFOLLOW and is
// unlinked as the link it is. When the entry changes kind between our steps (a link swapped
// for a directory or back), the removal starts over on what is there now.
void remove_entry(int dir_fd, const std::string& name, const std::string& path) {
    constexpr int kAttempts = 1000;
    for (int attempt = 1;; ++attempt) {
        UniqueFd child(
            openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int error = 0;
        if (child.valid()) {
            empty_directory(child.get(), path);
            child.reset();
            if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0) return;
            error = errno;
        } else if (errno == ENOTDIR || errno == ELOOP) {
            if (unlinkat(dir_fd, name.c_str(), 0) == 0) return;
            error = errno;
        } else if (errno != ENOENT) {
            fail(errno, "cannot open '" + path + "'");
        }
        if (error == 0 || error == ENOENT) return;  // gone already
        // EISDIR: a directory where the link was; ENOTDIR: a link where the directory was;
        // ENOTEMPTY/EEXIST: another directory where the emptied one was.
        const bool swapped =
            error == EISDIR || error == ENOTDIR || error == ENOTEMPTY || error == EEXIST;
        if (!swapped || attempt == kAttempts) fail(error, "cannot remove '" + path + "'");
    }
}

}  // namespace

bool path_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool entry_exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

void check_enterable_directory(const std::string& dir) {
    const std::string what = "cannot enter directory '" + dir + "'";
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) fail(errno, what);
    if (!S_ISDIR(info.st_mode)) fail(ENOTDIR, what);
    if (access(dir.c_str(), X_OK) != 0) fail(errno, what);
}

std::string join_path(const std::string& dir, const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

void create_directories(const std::string& dir) {
    if (dir.empty()) fail(ENOENT, "cannot create directory ''");
    std::size_t pos = 0;
    for (;;) {
        pos = dir.find('/', pos + 1);
        const std::string prefix = dir.substr(0, pos);
        if (!prefix.empty() && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            fail(errno, "cannot create directory '" + prefix + "'");
        }
        if (pos == std::string::npos) break;
    }
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) fail(errno, "cannot create directory '" + dir + "'");
    if (!S_ISDIR(info.st_mode)) fail(ENOTDIR, "cannot create directory '" + dir + "'");
}

void remove_tree(const std::string& path, const std::string& remove_last) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) fail(errno, "cannot remove '" + path + "'");
    if (S_ISLNK(info.st_mode))
        fail(ELOOP, "refusing to remove '" + path + "': it is a symbolic link");
    if (!S_ISDIR(info.st_mode)) fail(ENOTDIR, "refusing to remove '" + path + "': not a directory");
    UniqueFd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) fail(errno, "cannot open '" + path + "'");
    empty_directory(dir.get(), path, remove_last);
    dir.reset();
    if (rmdir(path.c_str()) != 0) fail(errno, "cannot remove '" + path + "'");
}

std::optional<std::string> real_path(const std::string& path) {
    // Allocated by realpath, so no path is cut at PATH_MAX; freed whatever happens.
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::optional<std::string> path_below(const std::string& root, const std::string& path) {
    const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    if (relative == ".") return std::string();
    return relative.string();
}

}  // namespace platform
