#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>

#include "platform/signals/interrupt.hpp"

namespace platform {

// The children of threads that one coordinating thread looks after in a concurrent run. The
// coordinator alone watches for Ctrl-C: it passes an interrupt on to every registered child
// exactly once (a second one makes Terraform abandon its state lock), and the threads' own
// waits neither forward nor drain it; they throw Interrupted once their child has ended.
class ChildRegistry {
  public:
    // Sends SIGINT, once, to each registered child that needs it, and to every such child
    // registered from now on: to a child in a process group of its own for any interrupt, to
    // one in ours only for an interrupt sent to our process alone (the terminal's own reaches
    // it by itself).
    void pass_on_interrupt(const InterruptEvent& event);
    // SIGKILL to every registered child, to the whole group of one that has a group of its own
    // (the operator insisted a third time).
    void kill_all();

    // Used by run_command while the calling thread works under a WorkerScope.
    void add(pid_t pid, int pidfd, bool own_group);
    void remove(pid_t pid);

  private:
    struct Child {
        int pidfd;  // signals go through it when valid: it can never reach a reused pid
        bool own_group;
        bool interrupted;
    };
    static void send(pid_t pid, const Child& child, int signal_number);
    void _interrupt_if_due(pid_t pid, Child& child);

    std::mutex mutex_;
    std::map<pid_t, Child> children_;
    bool interrupt_seen_ = false;  // any interrupt: children in groups of their own get one
    bool passing_on_ = false;      // one sent to our process alone: every child gets one
};

// Registers one child with the calling thread's registry (its WorkerScope's), if it has one,
// for its lifetime.
class RegisteredChild {
  public:
    RegisteredChild(pid_t pid, int pidfd, bool own_group);
    RegisteredChild(const RegisteredChild&) = delete;
    RegisteredChild& operator=(const RegisteredChild&) = delete;
    ~RegisteredChild();

  private:
    ChildRegistry* registry_;
    pid_t pid_;
};

}  // namespace platform
