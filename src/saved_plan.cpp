/*
 * Creates an empty plan file that only its owner can read or write, inside a fresh private
 * directory, and deletes both when the object goes away. The constructor tries the candidate bases
 * in order and stops at the first where a new directory passes the checks. Because the file exists
 * from the start, written() judges by size whether a plan has arrived. A move hands over both
 * paths and leaves the source nothing to delete.
 */
#include "saved_plan.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/unique_fd.hpp"

namespace {

constexpr const char* kFileName = "reviewed.tfplan";

// A directory to make ours in: absolute, owned by us or root, and where others may write in
// it, sticky, so nobody else can rename or replace what we make there.
bool fit_to_hold_ours(const std::string& base) {
    if (base.empty() || base[0] != '/') return false;
    struct stat info {};
    if (stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != geteuid() && info.st_uid != 0) return false;
    // Mode 1777 passes through its sticky bit and 0755 because only the owner writes; 0775 without
    // the bit is refused.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

std::vector<std::string> places() {
    std::vector<std::string> bases;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        if (const char* value = std::getenv(name)) bases.emplace_back(value);
    }
    bases.emplace_back("/tmp");
    return bases;
}

// Made by mkdtemp just now, but checked all the same before anything secret goes in.
bool private_directory(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 07777) == 0700;
}

}  // namespace

SavedPlanFile::SavedPlanFile() {
    std::string tried;
    // Still ENOENT at the throw when fit_to_hold_ours turned down every base, since that check
    // records no error.
    int error = ENOENT;
    for (const std::string& base : places()) {
        tried += (tried.empty() ? "'" : ", '") + base + "'";
        if (!fit_to_hold_ours(base)) continue;
        std::string pattern = (base.back() == '/' ? base : base + "/") + "tfrunner-plan-XXXXXX";
        // mkdtemp replaces the X's in place, so from here on pattern is the real directory name.
        if (mkdtemp(pattern.data()) == nullptr) {
            error = errno;
            continue;
        }
        if (!private_directory(pattern)) {
            rmdir(pattern.c_str());
            error = EPERM;
            continue;
        }
        directory_ = pattern;
        break;
    }
    if (directory_.empty()) {
        throw std::system_error(error, std::generic_category(),
                                "cannot make a private directory for the plan in " + tried);
    }
    const platform::UniqueFd dir(open(directory_.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const platform::UniqueFd file(
        dir.valid() ? openat(dir.get(), kFileName,
                             O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600)
                    : -1);
    if (!file.valid()) {
        // Saved before rmdir can overwrite errno. The directory is removed here because a
        // constructor that throws never gets its destructor run.
        const int saved = errno;
        rmdir(directory_.c_str());
        throw std::system_error(saved, std::generic_category(),
                                "cannot create a plan file in '" + directory_ + "'");
    }
    path_ = directory_ + "/" + kFileName;
}

SavedPlanFile::SavedPlanFile(SavedPlanFile&& other) noexcept
    : directory_(std::move(other.directory_)), path_(std::move(other.path_)) {
    // A moved-from string may keep its text, and the other destructor would then delete the files
    // this object now owns.
    other.directory_.clear();
    other.path_.clear();
}

SavedPlanFile::~SavedPlanFile() {
    // The file goes first: rmdir removes only an empty directory.
    if (!path_.empty()) unlink(path_.c_str());
    if (!directory_.empty()) rmdir(directory_.c_str());
}

bool SavedPlanFile::written() const {
    struct stat info {};
    return lstat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}
