#include "workspace/workspace_lock.hpp"

#include <poll.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>

#include "command/step_heartbeat.hpp"
#include "platform/files/file_system.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/terminal/logging.hpp"
#include "text/time_text.hpp"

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

std::string waited_for(std::chrono::steady_clock::time_point start) {
    return ticker_time_text(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Takes the lock at `place`, waiting up to `seconds` while another run holds it. Throws
// LockHeldElsewhere when the wait ends without it, as the lock itself does.
std::unique_ptr<platform::FileLock> lock_waiting(const LockPlace& place,
                                                 const std::string& working_dir, int seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const std::chrono::seconds period = heartbeat_period();
    Clock::time_point next_beat = start + period;
    bool waited = false;
    for (;;) {
        try {
            auto lock = std::make_unique<platform::FileLock>(place.dir, place.name);
            if (waited)
                platform::log_info("The working directory " + working_dir +
                                   " is free; going on after " + waited_for(start));
            return lock;
        } catch (const platform::LockHeldElsewhere& held) {
            const auto elapsed = Clock::now() - start;
            if (elapsed >= std::chrono::seconds(seconds) || platform::interrupt_pending()) throw;
            const std::string who =
                held.holder() > 0 ? "(pid " + std::to_string(held.holder()) + ") " : "";
            if (!waited) {
                platform::log_info(
                    "Another tfrunner run " + who + "is using the working directory " +
                    working_dir + "; waiting up to " + std::to_string(seconds) + " seconds for it");
                waited = true;
            } else if (Clock::now() >= next_beat) {
                platform::log_info("Still waiting for the working directory " + working_dir + " " +
                                   who + "(" + waited_for(start) + " so far)");
                next_beat += period;
            }
        }
        // Our lock is a flock: no event tells us it was let go, so look again shortly.
        constexpr int kLookAgainMs = 200;
        if (platform::interrupts_land_here())
            platform::wait_interruptibly(nullptr, 0, kLookAgainMs);
        else
            poll(nullptr, 0, kLookAgainMs);
    }
}

}  // namespace

Expected<WorkspaceLock> lock_workspace(const Workspace& workspace, LockMode mode,
                                       std::optional<int> wait_seconds) {
    const LockPlace place = lock_place(workspace.working_dir, workspace.repo_dir);
    try {
        platform::create_directories(place.dir);
    } catch (const std::exception& failure) {
        // The failure names the directory it could not create and why.
        return error(ErrorKind::kNoDirectory, failure.what());
    }
    WorkspaceLock taken;
    try {
        if (wait_seconds && mode == LockMode::kExclusive)
            taken.lock = lock_waiting(place, workspace.working_dir, *wait_seconds);
        else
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
        if (wait_seconds && platform::interrupt_pending())
            return error(ErrorKind::kHeldElsewhere,
                         "Stopped waiting for the working directory " + workspace.working_dir +
                             ", which another tfrunner run " + who + "is using: interrupted");
        if (wait_seconds)
            return error(ErrorKind::kHeldElsewhere,
                         "Another tfrunner run " + who + "is still using the working directory " +
                             workspace.working_dir + " after " + std::to_string(*wait_seconds) +
                             " seconds; gave up waiting (--wait-lock)");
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
