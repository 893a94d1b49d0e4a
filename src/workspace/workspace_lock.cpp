#include "workspace/workspace_lock.hpp"

#include <exception>
#include <filesystem>
#include <string>

#include "platform/files/file_system.hpp"
#include "platform/terminal/logging.hpp"

namespace {

struct LockPlace {
    std::string dir;
    std::string name;
};

// The lock file lives in the working directory; when the clone is the working directory
// itself (a URL ending in "/"), it lies beside it instead, since git clones only into an
// empty directory.
LockPlace lock_place(const std::string& working_dir, const std::string& repo_dir) {
    constexpr const char* kLockName = ".tfrunner.lock";
    if (repo_dir.empty() || repo_dir.back() != '/') return {working_dir, kLockName};
    const std::filesystem::path dir = std::filesystem::path(working_dir).lexically_normal();
    const std::filesystem::path trimmed = dir.has_filename() ? dir : dir.parent_path();
    if (!trimmed.has_filename() || trimmed.filename() == "." || trimmed.filename() == "..")
        return {working_dir, kLockName};
    const std::string parent = trimmed.has_parent_path() ? trimmed.parent_path().string() : ".";
    return {parent, trimmed.filename().string() + kLockName};
}

}  // namespace

Expected<WorkspaceLock> lock_workspace(const Workspace& workspace, LockMode mode) {
    const LockPlace place = lock_place(workspace.working_dir, workspace.repo_dir);
    try {
        platform::create_directories(place.dir);
    } catch (const std::exception& failure) {
        // The failure names the directory it could not create and why.
        return error(ErrorKind::kNoDirectory, failure.what());
    }
    WorkspaceLock taken;
    try {
        taken.lock = std::make_unique<platform::FileLock>(place.dir, place.name);
    } catch (const platform::LockHeldElsewhere& held) {
        const std::string who =
            held.holder() > 0 ? "(pid " + std::to_string(held.holder()) + ") " : "";
        if (mode == LockMode::kReadingWhenHeld) {
            taken.held_elsewhere = true;
            platform::log_warning("Another tfrunner run " + who +
                                  "is using the working directory " + workspace.working_dir +
                                  "; listing the clone as it is, without pulling");
            return taken;
        }
        return error(ErrorKind::kHeldElsewhere,
                     "Another tfrunner run " + who + "is using the working directory " +
                         workspace.working_dir +
                         "; wait for it to end, or use another working directory");
    } catch (const std::exception& failure) {
        platform::log_warning(std::string("Cannot lock the working directory: ") + failure.what() +
                              "; another run could use it at the same time");
    }
    return taken;
}
