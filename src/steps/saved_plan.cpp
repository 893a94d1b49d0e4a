/*
 * Makes the private directory and empty file that one saved plan is written into, and removes them
 * again. SavedPlanFile::make builds from the outside in: the plans directory is made or accepted,
 * then a fresh directory inside it, then the file, with ownership and mode checked at both
 * directory levels. The object then owns both paths until its destructor deletes them. Directory
 * names carry the maker's pid, which is how remove_plans_of_ended_runs later tells a leftover from
 * a plan still in use.
 */
#include "steps/saved_plan.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files/directory_entries.hpp"
#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"
#include "text/strings.hpp"

namespace {

// Creation and cleanup share this name. Cleanup unlinks just this file, and rmdir refuses a
// directory that holds anything else.
constexpr const char* kFileName = "reviewed.tfplan";
constexpr const char* kPlansDir = ".tfrunner-plans";
constexpr const char* kPrefix = "plan-";

// Ours, a directory and not a link, and nobody else may enter it.
bool private_directory(const std::string& path) {
    // lstat judges a link itself rather than its target, so a link to a good directory is refused.
    // The mask 07777 also covers the setuid, setgid and sticky bits, so the mode must be 0700 with
    // none of them set.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 07777) == 0700;
}

// What a failed system call says, as std::system_error words it: "WHAT: its errno's text".
tl::unexpected<Error> no_directory(const std::string& what, int number) {
    return error(ErrorKind::kNoDirectory,
                 what + ": " + std::error_code(number, std::generic_category()).message());
}

Expected<std::string> absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return no_directory("cannot read the current directory", errno);
    const std::string cwd = buffer;
    return path.empty() || path == "." ? cwd : platform::join_path(cwd, path);
}

// The working directory's plans directory, made when missing.
Expected<std::string> plans_directory(const std::string& run_directory) {
    const Expected<std::string> run_path = absolute(run_directory);
    if (!run_path) return tl::unexpected(run_path.error());
    std::string base = platform::join_path(*run_path, kPlansDir);
    // EEXIST is no failure, since an earlier run may have made the directory; the check below then
    // decides whether what stands there is acceptable.
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        return no_directory("cannot make a private directory for the plan in '" + base + "'",
                            errno);
    if (!private_directory(base))
        return no_directory("'" + base + "' is not a private directory of ours (mode 0700)", EPERM);
    return base;
}

// The pid a plan directory's name carries ("plan-1234-Ab3xYz"), 0 when none.
pid_t owner_of(const std::string& name) {
    if (name.rfind(kPrefix, 0) != 0) return 0;
    // For "plan-1234-Ab3xYz", start is 5 and end is 9, which leaves "1234". A name without a
    // second dash, or with nothing between the dashes, gives 0, and the cleanup skips it.
    const std::size_t start = std::string_view(kPrefix).size();
    const std::size_t end = name.find('-', start);
    if (end == std::string::npos || end == start) return 0;
    return whole_number<pid_t>(std::string_view(name).substr(start, end - start)).value_or(0);
}

}  // namespace

Expected<SavedPlanFile> SavedPlanFile::make(const std::string& run_directory) {
    const Expected<std::string> base = plans_directory(run_directory);
    if (!base) return tl::unexpected(base.error());
    const std::string refused = "cannot make a private directory for the plan in '" + *base + "'";
    std::string directory = *base + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp writes the name it chose over the X's in place, so from here on `directory` holds
    // the real path.
    if (mkdtemp(directory.data()) == nullptr) return no_directory(refused, errno);
    if (!private_directory(directory)) {
        rmdir(directory.c_str());
        return no_directory(refused, EPERM);
    }
    // The file is created relative to this descriptor, so it lands in the directory that was
    // opened even if the path should come to name another. O_EXCL refuses a file that is already
    // there.
    const platform::UniqueFd dir(open(directory.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const platform::UniqueFd file(
        dir.valid() ? openat(dir.get(), kFileName,
                             O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600)
                    : -1);
    if (!file.valid()) {
        // Kept before rmdir, which may overwrite errno, so that the message gives the reason the
        // file could not be created.
        const int saved = errno;
        rmdir(directory.c_str());
        return no_directory("cannot create a plan file in '" + directory + "'", saved);
    }
    std::string path = directory + "/" + kFileName;
    return SavedPlanFile(std::move(directory), std::move(path));
}

void remove_plans_of_ended_runs(const std::string& working_dir) {
    const std::string base = platform::join_path(working_dir, kPlansDir);
    if (!private_directory(base)) return;
    std::vector<std::string> ended;
    for (const std::string& name :
         platform::entry_names(base).value_or(std::vector<std::string>{})) {
        const pid_t owner = owner_of(name);
        if (owner <= 0 || owner == getpid()) continue;
        // Signal 0 sends nothing and only tests whether the pid exists. ESRCH alone proves the run
        // has ended; EPERM, for one, means a process with that pid exists under another user.
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
        ended.push_back(name);
    }
    for (const std::string& name : ended) {
        const std::string dir = base + "/" + name;
        if (!private_directory(dir)) continue;
        unlink((dir + "/" + kFileName).c_str());
        rmdir(dir.c_str());
    }
}

SavedPlanFile::SavedPlanFile(SavedPlanFile&& other) noexcept
    : directory_(std::move(other.directory_)), path_(std::move(other.path_)) {
    // A moved-from string may still hold text, and the destructor acts on any path that is not
    // empty. Without the clearing, the source's end would delete the plan the new object owns.
    other.directory_.clear();
    other.path_.clear();
}

SavedPlanFile::~SavedPlanFile() {
    // The file goes first because rmdir removes only empty directories.
    if (!path_.empty()) unlink(path_.c_str());
    if (!directory_.empty()) rmdir(directory_.c_str());
}

bool SavedPlanFile::written() const {
    // make leaves an empty file behind, so existence proves nothing; only a size above zero shows
    // that something was written.
    struct stat info {};
    return lstat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}
