#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace platform {

// What a child that runs in a session of its own (Terraform, which holds state locks) gets
// from us when the run is interrupted. No terminal signal can reach it, so we tell it, and
// its whole group, as a terminal's Ctrl-C would (provisioner commands stop with it; provider
// plugins ignore SIGINT by design). It must get exactly one SIGINT: a second makes Terraform
// exit at once and lose what it was writing to the state. The third interrupt ends the group.
//
// Whether the signal that reached us reached it too:
// - The terminal's Ctrl-C or hangup (sent by the kernel) cannot have: the child has no
//   controlling terminal. Ours goes at once.
// - A signal sent by a process may have been sent to the child as well: a cgroup-wide
//   SIGTERM (systemd's KillMode=control-group, CI runners) reaches every process of the job
//   at the same moment. Terraform announces every interrupt it takes on its standard output
//   ("Interrupt received.") within moments, before it does anything else with it. So we look
//   at what it writes for kAnnouncementWait, from a little before our signal came on (it may
//   have been faster than us), and send ours only when it has not announced one. If it did,
//   it has its one; if it had not by then, nothing sent it one. A Terraform step that
//   announces nothing (init) gets ours after the wait, as it would have without the check.
class SessionInterrupts {
  public:
    static constexpr std::string_view kAnnouncement =
        "Interrupt received.\nPlease wait for Terraform to exit";
    static constexpr auto kAnnouncementWait = std::chrono::milliseconds(1500);

    // Counts the interrupts from now on. Take it before checking for a pending interrupt and
    // starting the child, so that one that comes in between is seen by one of the two.
    SessionInterrupts();

    // Acts on the interrupts recorded since the last call. leader: the child, still unreaped
    // (its pid names its group). announced(from): whether the child's output from byte `from`
    // on holds kAnnouncement; output_size(): how much it has written; stopped: whether the
    // leader is stopped (SIGSTOP), when the first interrupt continues the group (SIGCONT)
    // before anything else, so that it can take its one SIGINT. Answers how long the caller
    // may wait before calling again (-1: until the next interrupt).
    int act(pid_t leader, const std::function<bool(std::size_t from)>& announced,
            const std::function<std::size_t()>& output_size, bool stopped = false);

    // Whether any interrupt came since the start, and how many.
    bool any() const;
    int count() const;
    // The run's count of interrupts when this one began.
    int first() const { return first_; }
    // Whether the third interrupt ended the group by force (SIGKILL).
    bool killed() const { return killed_; }

  private:
    void _send(pid_t leader);

    int first_;
    int seen_;
    bool decided_ = false;  // sent, or found that it had its own
    bool continued_ = false;
    bool killed_ = false;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::size_t look_from_ = 0;
};

// Whether the file from byte `from` on holds `text`. Reads it in pieces: bounded memory.
bool file_holds(int fd, std::size_t from, std::string_view text);

}  // namespace platform
