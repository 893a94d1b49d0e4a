#pragma once

#include <pthread.h>
#include <signal.h>

#include "platform/signals/interrupt.hpp"

namespace platform {

// Blocks the interrupting signals (kInterruptSignals) in the calling thread for its
// lifetime; a thread created meanwhile inherits the mask, so the new thread never runs a
// moment with them open and Ctrl-C always lands on the creating thread. One that arrives in
// between stays pending and is delivered when the mask is restored.
class InterruptsBlocked {
  public:
    InterruptsBlocked() {
        const sigset_t block = interrupt_signal_set();
        pthread_sigmask(SIG_BLOCK, &block, &saved_);
    }
    ~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    InterruptsBlocked(const InterruptsBlocked&) = delete;
    InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

  private:
    sigset_t saved_{};
};

}  // namespace platform
