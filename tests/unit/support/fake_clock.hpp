#pragma once

#include <chrono>
#include <mutex>

#include "steps/progress_ticker.hpp"

namespace test_support {

// A clock that moves only when told: each pause passes its whole time at once, until
// `pauses` pauses have passed; after that a pause waits for the stop signal as a ticker at the
// end of its step does. Safe to read from a ticker's thread.
class FakeClock final : public progress::Clock {
  public:
    explicit FakeClock(int pauses = 0, double start = 1000.0) : now_(start), pauses_(pauses) {}

    double now_seconds() const override {
        const std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(double seconds) {
        const std::lock_guard lock(mutex_);
        now_ += seconds;
    }
    bool pause(const progress::StopSignal& stop, std::chrono::milliseconds pause) const override {
        if (stop.wait_for(std::chrono::milliseconds(0))) return true;
        {
            const std::lock_guard lock(mutex_);
            ++taken_;
            if (pauses_ > 0) {
                --pauses_;
                now_ += std::chrono::duration<double>(pause).count();
                return false;
            }
        }
        return stop.wait_for(std::chrono::minutes(1));
    }
    int pauses_taken() const {
        const std::lock_guard lock(mutex_);
        return taken_;
    }

  private:
    mutable std::mutex mutex_;
    mutable double now_;
    mutable int pauses_;
    mutable int taken_ = 0;
};

}  // namespace test_support
