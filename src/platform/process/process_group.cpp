#include "platform/process/process_group.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/unique_fd.hpp"
#include "text/strings.hpp"

namespace platform {
namespace {

// How long a killed process may take to end: SIGKILL is taken at once, unless the process is
// stuck in the kernel (a dead NFS server), which no signal can shorten.
constexpr auto kEndWait = std::chrono::seconds(2);

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

std::optional<pid_t> number_of(std::string_view text) {
    return whole_number<pid_t>(text);
}

// From /proc/PID/stat: "PID (COMM) STATE PPID PGRP ...". COMM may hold anything, ")" too,
// so the fields are counted from its last ")".
bool running_in_group(pid_t pid, pid_t group) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return false;  // ended meanwhile
    char buffer[512];
    const ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n <= 0) return false;
    const std::string_view stat(buffer, static_cast<std::size_t>(n));
    const std::size_t comm_end = stat.rfind(')');
    if (comm_end == std::string_view::npos || comm_end + 2 >= stat.size()) return false;
    std::string_view rest = stat.substr(comm_end + 2);
    const char state = rest.front();
    if (state == 'Z' || state == 'X') return false;
    for (int field = 0; field < 2; ++field) {  // past STATE and PPID
        const std::size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) return false;
        rest.remove_prefix(blank + 1);
    }
    const std::optional<pid_t> pgrp = number_of(rest.substr(0, rest.find(' ')));
    return pgrp && *pgrp == group;
}

}  // namespace

std::vector<pid_t> others_in_group(pid_t group, pid_t leader) {
    std::vector<pid_t> found;
    const std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
    if (!proc) return found;
    while (const dirent* entry = readdir(proc.get())) {
        const std::optional<pid_t> pid = number_of(entry->d_name);
        if (pid && *pid != leader && running_in_group(*pid, group)) found.push_back(*pid);
    }
    return found;
}

std::size_t end_group_of_ended_leader(pid_t leader) {
    const std::vector<pid_t> others = others_in_group(leader, leader);
    // Each found is watched through a descriptor of its own: it tells when that process has
    // ended, whoever its parent is, and can never stand for a reused pid.
    std::vector<UniqueFd> watched;
    for (const pid_t pid : others) {
        UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
        if (pidfd.valid()) watched.push_back(std::move(pidfd));
    }
    kill(-leader, SIGKILL);  // also what started after the look above
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    for (const UniqueFd& pidfd : watched) {
        pollfd ended{pidfd.get(), POLLIN, 0};
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return others.size();
            const int ready = poll(&ended, 1, static_cast<int>(left.count()));
            if (ready >= 0 || errno != EINTR) break;
        }
    }
    return others.size();
}

}  // namespace platform
