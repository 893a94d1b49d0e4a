#pragma once

namespace platform {

class OutputBlock;
class ChildRegistry;

// What a worker thread of a concurrent run works under. Everything thread-specific lives in
// this one place, so a thread either has all of it or none of it.
struct WorkerContext {
    // Console and log lines are held here, as one block, instead of written through.
    OutputBlock* block = nullptr;
    // The children this thread starts are registered here; the coordinator that owns the
    // registry alone watches for interrupts and passes them on, so this thread's waits
    // neither let them in nor take them.
    ChildRegistry* children = nullptr;
};

// The calling thread's context: empty outside a worker.
const WorkerContext& worker_context();

// Makes the calling thread a worker for the scope's lifetime, and restores what was before.
class WorkerScope {
  public:
    WorkerScope(OutputBlock& block, ChildRegistry& children);
    WorkerScope(const WorkerScope&) = delete;
    WorkerScope& operator=(const WorkerScope&) = delete;
    ~WorkerScope();

  private:
    WorkerContext previous_;
};

// Holds the calling thread's console and log lines in `block` for the scope's lifetime (a
// question owns the terminal meanwhile), without making it a worker: its waits still take
// interrupts, and the children it starts are its own.
class HeldOutputScope {
  public:
    explicit HeldOutputScope(OutputBlock& block);
    HeldOutputScope(const HeldOutputScope&) = delete;
    HeldOutputScope& operator=(const HeldOutputScope&) = delete;
    ~HeldOutputScope();

  private:
    OutputBlock* previous_;
};

}  // namespace platform
