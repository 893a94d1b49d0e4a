#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "command/step_heartbeat.hpp"
#include "model/run_report.hpp"

// The folder a run is working on: its record, which the flow fills from the steps' outcomes,
// and the step under way, which the board reads from another thread.
class FolderContext {
  public:
    explicit FolderContext(FolderRecord& record) : record_(record) {}
    FolderContext(const FolderContext&) = delete;
    FolderContext& operator=(const FolderContext&) = delete;

    FolderRecord& record() { return record_; }
    // One of the step words (a string literal): version, validate, init, plan, apply, ...
    // Called on the folder's own thread, whose heartbeats then name the step.
    void set_step(const char* step) {
        step_.store(step);
        set_heartbeat_step(step);
    }
    // Readable from any thread; nullptr before the first step.
    const char* step() const { return step_.load(); }
    // A failure a step left to the folder's guard (a program that could not start, the DNS
    // tool's other failure): the first one is kept, and the guard takes it when the steps end.
    void leave_to_guard(std::string failure) {
        if (!left_to_guard_) left_to_guard_ = std::move(failure);
    }
    bool left_to_guard() const { return left_to_guard_.has_value(); }
    std::optional<std::string> take_left_to_guard() { return std::exchange(left_to_guard_, {}); }

  private:
    FolderRecord& record_;
    std::atomic<const char*> step_{nullptr};
    std::optional<std::string> left_to_guard_;
};
