#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace progress {

// Seconds on a steady clock, with fraction: the ticker and the step's duration both count
// from one such reading, and a change of the system time cannot bend them.
double now_seconds();

class StopSignal;

// The time the progress line and the steps' durations read, and the ticker's pause: the
// steady clock, or a test's, so that a test of the ticker or of a step's duration waits for
// nothing and asserts no wall-clock gap.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now_seconds() const = 0;
    // Pauses up to `pause`, ending at once when `stop` is set; answers whether it is set.
    virtual bool pause(const StopSignal& stop, std::chrono::milliseconds pause) const = 0;
};

// now_seconds() and StopSignal::wait_for.
const Clock& steady_clock();

// A one-way stop flag shared by a step and its ticker. set() and write_unless_set() exclude
// each other, so once set() has returned no guarded write can start any more: a ticker can
// never print after its step has cleared the line, however the threads are scheduled.
class StopSignal {
  public:
    void set();
    // Runs write() while the signal is unset, holding the lock; answers whether it ran.
    bool write_unless_set(const std::function<void()>& write) const;
    // Waits up to `pause`, ending at once when the signal is set; answers whether it is set.
    bool wait_for(std::chrono::milliseconds pause) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

// Runs body(stop) on a thread of its own, started with the interrupting signals blocked so
// that Ctrl-C always lands on the caller's thread. The state the two threads share lives in a
// shared_ptr, so a detached body touches nothing its creator frees. body must return soon
// after the signal.
class TickerThread {
  public:
    using Body = std::function<void(const StopSignal&)>;

    // Throws std::system_error when no thread can be started.
    explicit TickerThread(Body body);
    TickerThread(const TickerThread&) = delete;
    TickerThread& operator=(const TickerThread&) = delete;
    ~TickerThread() { stop(); }

    // Sets the signal and waits up to `bound` for the body to return: joins the thread when it
    // did, detaches it otherwise. Never throws; later calls do nothing. Answers whether the
    // thread was joined.
    bool stop(std::chrono::milliseconds bound = std::chrono::seconds(1)) noexcept;

  private:
    struct Shared {
        StopSignal stop_signal;
        std::mutex mutex;
        std::condition_variable finished_changed;
        bool finished = false;
    };
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool joined_ = false;
};

}  // namespace progress
