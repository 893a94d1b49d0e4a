#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Heartbeats for logs: when standard output is not a terminal there is no live progress line,
// so a step that runs long says every period (a minute) that it is still running:
// "Folder X: apply running for 5m".

// Names the calling thread's steps for heartbeats while it works on one folder (with
// set_heartbeat_step). Restores what was before when it ends.
class HeartbeatSubject {
  public:
    explicit HeartbeatSubject(std::string folder_name);
    HeartbeatSubject(const HeartbeatSubject&) = delete;
    HeartbeatSubject& operator=(const HeartbeatSubject&) = delete;
    ~HeartbeatSubject();

  private:
    std::string previous_folder_;
    const char* previous_step_;
};

// The step the calling thread has under way, one of the step words (a string literal): init,
// plan, apply, ...
void set_heartbeat_step(const char* step);

// "Folder X: apply" for the calling thread; empty outside a folder or before its first step.
std::string heartbeat_label();
// The calling thread's folder name, made visible (empty outside a folder), and its step
// (nullptr before the first).
std::string heartbeat_folder();
const char* heartbeat_step();

// The period between heartbeats: TFRUNNER_HEARTBEAT_SECONDS when it is a whole number from 1
// to 3600 (a testing knob), else a minute.
std::chrono::seconds heartbeat_period();

// "running for 5m" once a minute has passed, "running for 3s" before (only a period shorter
// than a minute shows that).
std::string running_for_text(std::chrono::seconds elapsed);

// Which heartbeats are due when, for every step under way: the beating thread's bookkeeping
// apart from its waits, so that the time it reads is whatever its caller says (the steady
// clock in the thread, chosen moments in a test).
class HeartbeatSchedule {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    void add(std::uint64_t id, std::string label, std::chrono::seconds period, TimePoint now);
    void remove(std::uint64_t id);
    // The earliest moment a heartbeat is due; nothing while no step is under way.
    std::optional<TimePoint> next_due() const;
    // "<label> running for <time>" for each step due at `now`, in the order the steps began;
    // each one's next beat is then due a period after the one just taken, so the beats keep
    // to the step's start however late the thread wakes.
    std::vector<std::string> take_due(TimePoint now);

  private:
    struct Step {
        std::string label;
        std::chrono::seconds period;
        TimePoint start;
        TimePoint next;
    };
    std::map<std::uint64_t, Step> steps_;
};

// Logs "<label> running for <time>" every period until it ends. Does nothing when the label
// is empty or standard output is a terminal. One thread, started at the first step that needs
// it and ended with the program, beats for every step under way, so a run of thousands of
// short steps starts no thread for each.
class StepHeartbeat {
  public:
    explicit StepHeartbeat(std::string label);
    StepHeartbeat(const StepHeartbeat&) = delete;
    StepHeartbeat& operator=(const StepHeartbeat&) = delete;
    ~StepHeartbeat();

  private:
    std::uint64_t id_ = 0;  // 0: not beating
};
