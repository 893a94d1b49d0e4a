#include "progress_ticker.hpp"

#include <pthread.h>
#include <signal.h>

namespace progress {
namespace {

// Blocks the interrupting signals (SIGINT, SIGTERM, SIGHUP) in the calling thread for its
// lifetime; a thread created meanwhile inherits the mask, so the new thread never runs a
// moment with them open. One that arrives in between stays pending and is delivered when the
// mask is restored.
class InterruptsBlocked {
  public:
    InterruptsBlocked() {
        sigset_t block;
        sigemptyset(&block);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, signal_number);
        pthread_sigmask(SIG_BLOCK, &block, &saved_);
    }
    ~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    InterruptsBlocked(const InterruptsBlocked&) = delete;
    InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

  private:
    sigset_t saved_{};
};

}  // namespace

double now_seconds() {
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void StopSignal::set() {
    const std::lock_guard lock(mutex_);
    set_ = true;
}

bool StopSignal::is_set() const {
    const std::lock_guard lock(mutex_);
    return set_;
}

bool StopSignal::write_unless_set(const std::function<void()>& write) const {
    const std::lock_guard lock(mutex_);
    if (set_) return false;
    write();
    return true;
}

TickerThread::TickerThread(Body body) : shared_(std::make_shared<Shared>()) {
    const InterruptsBlocked blocked;
    thread_ = std::thread([shared = shared_, body = std::move(body)] {
        try {
            body(shared->stop_signal);
        } catch (...) {
            // A failed progress line must not end the process; the step goes on without it.
        }
        {
            const std::lock_guard lock(shared->mutex);
            shared->finished = true;
        }
        shared->finished_changed.notify_all();
    });
}

bool TickerThread::stop(std::chrono::milliseconds bound) noexcept {
    if (!thread_.joinable()) return joined_;
    shared_->stop_signal.set();
    bool finished = false;
    {
        std::unique_lock lock(shared_->mutex);
        finished =
            shared_->finished_changed.wait_for(lock, bound, [&] { return shared_->finished; });
    }
    try {
        if (finished) {
            thread_.join();  // the body has returned: only the thread's own exit is left
            joined_ = true;
        } else {
            thread_.detach();
        }
    } catch (...) {
        // join/detach fail only on a thread that is not joinable, which we checked.
    }
    return joined_;
}

}  // namespace progress
