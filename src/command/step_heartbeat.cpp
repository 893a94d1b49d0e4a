/*
 * Logs a line such as "Folder x: plan running for 2m" at intervals while a step runs.
 * HeartbeatSubject and set_heartbeat_step record, per thread, which folder and step are under way,
 * and heartbeat_label makes the label from them. A StepHeartbeat registers its label with Beater
 * for as long as it lives. Beater's single thread sleeps until the earliest due time in
 * HeartbeatSchedule, then logs what is due. The schedule has no lock or clock of its own: times
 * are passed in, and Beater calls it under mutex_.
 */
#include "command/step_heartbeat.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/signals/interrupt.hpp"
#include "platform/signals/interrupts_blocked.hpp"
#include "platform/terminal/logging.hpp"
#include "platform/terminal/output_block.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

thread_local std::string t_folder;
// Only the pointer is kept, so the text must outlive its use, as a string literal does.
thread_local const char* t_step = nullptr;

constexpr std::chrono::seconds kDefaultPeriod{60};

}  // namespace

// Clears the step too, so a new folder never shows the step of the one around it. The destructor
// puts both back, so subjects can nest if they end in reverse order on the same thread.
HeartbeatSubject::HeartbeatSubject(std::string folder_name)
    : previous_folder_(std::exchange(t_folder, std::move(folder_name))),
      previous_step_(std::exchange(t_step, nullptr)) {}

HeartbeatSubject::~HeartbeatSubject() {
    t_folder = std::move(previous_folder_);
    t_step = previous_step_;
}

void set_heartbeat_step(const char* step) {
    t_step = step;
}

std::string heartbeat_label() {
    if (t_folder.empty() || t_step == nullptr) return {};
    return "Folder " + visible_text(t_folder) + ": " + t_step;
}

std::string heartbeat_folder() {
    return visible_text(t_folder);
}

const char* heartbeat_step() {
    return t_step;
}

std::chrono::seconds heartbeat_period() {
    const char* text = std::getenv("TFRUNNER_HEARTBEAT_SECONDS");
    if (text == nullptr) return kDefaultPeriod;
    const std::optional<int> value = whole_number<int>(text);
    // Anything but a whole number from 1 to 3600 counts as unset; a period of 0 would leave a step
    // due at every moment.
    if (!value || *value < 1 || *value > 3600) return kDefaultPeriod;
    return std::chrono::seconds(*value);
}

// Rounds down: 59 seconds gives 59s, 119 seconds gives 1m.
std::string running_for_text(std::chrono::seconds elapsed) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(elapsed);
    if (minutes.count() > 0) return "running for " + std::to_string(minutes.count()) + "m";
    return "running for " + std::to_string(elapsed.count()) + "s";
}

// The first beat comes one period after now, so a step that ends sooner logs nothing.
void HeartbeatSchedule::add(std::uint64_t id, std::string label, std::chrono::seconds period,
                            TimePoint now) {
    steps_.insert_or_assign(id, Step{std::move(label), period, now, now + period});
}

void HeartbeatSchedule::remove(std::uint64_t id) {
    steps_.erase(id);
}

std::optional<HeartbeatSchedule::TimePoint> HeartbeatSchedule::next_due() const {
    std::optional<TimePoint> due;
    for (const auto& [id, step] : steps_) {
        if (!due || step.next < *due) due = step.next;
    }
    return due;
}

std::vector<std::string> HeartbeatSchedule::take_due(TimePoint now) {
    std::vector<std::string> lines;
    for (auto& [id, step] : steps_) {
        if (step.next > now) continue;
        lines.push_back(
            step.label + " " +
            running_for_text(std::chrono::duration_cast<std::chrono::seconds>(now - step.start)));
        step.next += step.period;
    }
    return lines;
}

namespace {

// The one thread that beats for every step under way, and the steps it beats for.
class Beater {
  public:
    static Beater& instance() {
        static Beater beater;
        return beater;
    }
    Beater(const Beater&) = delete;
    Beater& operator=(const Beater&) = delete;

    // 0 when no thread can be had: the step runs all the same, without heartbeats.
    std::uint64_t add(std::string label, std::chrono::seconds period) {
        const std::unique_lock lock(mutex_);
        if (!thread_.joinable() && !start_thread()) return 0;
        const std::uint64_t id = ++last_id_;
        schedule_.add(id, std::move(label), period, std::chrono::steady_clock::now());
        // Makes the thread ask for next_due again, as the new step may be due before the one it is
        // sleeping for.
        changed_.notify_all();
        return id;
    }

    void remove(std::uint64_t id) {
        const std::unique_lock lock(mutex_);
        // Needs no wake-up: at worst the thread wakes at the removed step's time, finds nothing
        // due and sleeps again.
        schedule_.remove(id);
    }

  private:
    Beater() = default;
    // Ends with the program, after every step has ended.
    ~Beater() {
        {
            // Set under the lock; otherwise the thread could test stop_, miss the notification and
            // then wait for good, and join would never return.
            const std::unique_lock lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    bool start_thread() {
        // Ctrl-C must land on the steps' own threads, which wait for their commands.
        const platform::InterruptsBlocked blocked;
        try {
            thread_ = std::thread([this] { beat(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    void beat() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            const std::optional<HeartbeatSchedule::TimePoint> due = schedule_.next_due();
            if (!due) {
                changed_.wait(lock);
                continue;
            }
            // A wake-up other than the timeout, spurious ones included, goes back to test stop_
            // and work out the due time afresh.
            if (changed_.wait_until(lock, *due) != std::cv_status::timeout) continue;
            // These are copies, so steps may come and go in the schedule while the lines are
            // written without the lock.
            const std::vector<std::string> lines =
                schedule_.take_due(std::chrono::steady_clock::now());
            lock.unlock();  // a stalled standard error must not hold up a step's end
            for (const std::string& line : lines) {
                try {
                    const std::lock_guard whole(platform::whole_blocks_mutex());
                    platform::log_info(line);
                } catch (const platform::Interrupted&) {
                    // The run is ending: the coordinating thread handles it.
                } catch (...) {
                    // A heartbeat that cannot be written is dropped; the step goes on.
                }
            }
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    HeartbeatSchedule schedule_;
    std::uint64_t last_id_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

StepHeartbeat::StepHeartbeat(std::string label) {
    if (label.empty() || isatty(STDOUT_FILENO) == 1) return;
    id_ = Beater::instance().add(std::move(label), heartbeat_period());
}

StepHeartbeat::~StepHeartbeat() {
    // An id of 0 means nothing was registered; ids given out by Beater start at 1.
    if (id_ != 0) Beater::instance().remove(id_);
}
