#pragma once

#include <atomic>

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

  private:
    FolderRecord& record_;
    std::atomic<const char*> step_{nullptr};
};
