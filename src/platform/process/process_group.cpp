#include "platform/process/process_group.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <mutex>

namespace platform {

void become_subreaper() {
    static std::once_flag once;
    std::call_once(once, [] { prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

void end_group_of_ended_leader(pid_t leader) {
    kill(-leader, SIGKILL);
}

std::size_t collect_ended_group(pid_t group, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const timespec pace{0, 1'000'000};
    std::size_t killed = 0;
    for (;;) {
        siginfo_t info{};
        const int rc = waitid(P_PGID, static_cast<id_t>(group), &info, WEXITED | WNOHANG);
        if (rc == 0 && info.si_pid != 0) {
            // Ended by our SIGKILL: it was still running when its leader had ended.
            if (info.si_code == CLD_KILLED && info.si_status == SIGKILL) ++killed;
            continue;
        }
        if (rc != 0 && errno == EINTR) continue;
        // No member of ours has ended just now: the group is gone, or some are on their way.
        if (kill(-group, 0) != 0 && errno == ESRCH) return killed;
        if (std::chrono::steady_clock::now() >= deadline) return killed;
        nanosleep(&pace, nullptr);
    }
}

}  // namespace platform
