#include "workspace/workspace_cleanup.hpp"

#include <exception>

#include "platform/files/file_system.hpp"
#include "platform/terminal/logging.hpp"
#include "workspace/cleanup_guard.hpp"

namespace {

void log_failure(const std::string& description) {
    platform::log_error("Error during cleanup: " + description);
}

}  // namespace

bool remove_workspace(const std::string& working_dir, const platform::FileLock* lock,
                      const std::string& kept_checkout) {
    try {
        if (!platform::entry_exists(working_dir)) return true;
        platform::log_info("Cleaning up " + working_dir);
        if (const auto reason = reason_never_to_remove(working_dir, kept_checkout)) {
            log_failure("refusing to remove '" + working_dir + "': " + *reason);
            return false;
        }
        const bool lock_inside =
            lock != nullptr && lock->path() == platform::join_path(working_dir, lock->name());
        platform::remove_tree(working_dir, lock_inside ? lock->name() : std::string());
        platform::log_info("Cleanup completed");
        return true;
    } catch (const std::exception& error) {
        log_failure(error.what());
        return false;
    }
}
