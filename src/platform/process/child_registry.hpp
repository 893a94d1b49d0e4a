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
    // Sends SIGINT to each registered child that has not had one from us, and to every child
    // registered from now on. For an interrupt sent to our process alone: the terminal's own
    // reaches the children by itself.
    void pass_on_interrupt();
    // SIGKILL to every registered child (the operator insisted a third time).
    void kill_all();

    // Used by run_command while the calling thread registers its children (RegisterChildren).
    void add(pid_t pid, int pidfd);
    void remove(pid_t pid);

  private:
    struct Child {
        int pidfd;  // signals go through it when valid: it can never reach a reused pid
        bool interrupted;
    };
    static void send(pid_t pid, const Child& child, int signal_number);

    std::mutex mutex_;
    std::map<pid_t, Child> children_;
    bool passing_on_ = false;
};

// Registers one child with the calling thread's registry (its WorkerScope's), if it has one,
// for its lifetime.
class RegisteredChild {
  public:
    RegisteredChild(pid_t pid, int pidfd);
    RegisteredChild(const RegisteredChild&) = delete;
    RegisteredChild& operator=(const RegisteredChild&) = delete;
    ~RegisteredChild();

  private:
    ChildRegistry* registry_;
    pid_t pid_;
};

}  // namespace platform
