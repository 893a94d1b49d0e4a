#include "steps/progress_ticker.hpp"

#include <system_error>

#include "platform/signals/interrupt.hpp"
#include "platform/signals/interrupts_blocked.hpp"

namespace progress {

double now_seconds() {
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

class SteadyClock final : public Clock {
  public:
    double now_seconds() const override { return progress::now_seconds(); }
    bool pause(const StopSignal& stop, std::chrono::milliseconds pause) const override {
        return stop.wait_for(pause);
    }
};

}  // namespace

const Clock& steady_clock() {
    static const SteadyClock clock;
    return clock;
}

void StopSignal::set() {
    {
        const std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

bool StopSignal::wait_for(std::chrono::milliseconds pause) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, pause, [this] { return set_; });
}

bool StopSignal::write_unless_set(const std::function<void()>& write) const {
    const std::lock_guard lock(mutex_);
    if (set_) return false;
    write();
    return true;
}

TickerThread::TickerThread(Body body) : shared_(std::make_shared<Shared>()) {
    const platform::InterruptsBlocked blocked;
    thread_ = std::thread([shared = shared_, body = std::move(body)] {
        try {
            body(shared->stop_signal);
        } catch (const platform::Interrupted&) {
            // The step's own thread acts on it; the line just stops.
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
    } catch (const std::system_error&) {
        // join/detach fail only on a thread that is not joinable, which we checked.
    }
    return joined_;
}

}  // namespace progress
