#include "command/step_heartbeat.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/signals/interrupt.hpp"
#include "platform/signals/interrupts_blocked.hpp"
#include "platform/terminal/logging.hpp"
#include "platform/terminal/output_block.hpp"
#include "text/visible_text.hpp"

namespace {

thread_local std::string t_folder;
thread_local const char* t_step = nullptr;

constexpr std::chrono::seconds kDefaultPeriod{60};

}  // namespace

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
    const std::string_view digits(text);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 3600)
        return kDefaultPeriod;
    return std::chrono::seconds(value);
}

std::string running_for_text(std::chrono::seconds elapsed) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(elapsed);
    if (minutes.count() > 0) return "running for " + std::to_string(minutes.count()) + "m";
    return "running for " + std::to_string(elapsed.count()) + "s";
}

StepHeartbeat::StepHeartbeat(std::string label) {
    if (label.empty() || isatty(STDOUT_FILENO) == 1) return;
    const std::chrono::seconds period = heartbeat_period();
    // Ctrl-C must land on the step's own thread, which waits for the command.
    const platform::InterruptsBlocked blocked;
    try {
        thread_ = std::thread([this, label = std::move(label), period] { beat(label, period); });
    } catch (const std::system_error&) {
        // No thread, no heartbeat: the step runs all the same.
    }
}

StepHeartbeat::~StepHeartbeat() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stop_changed_.notify_all();
    thread_.join();
}

void StepHeartbeat::beat(const std::string& label, std::chrono::seconds period) {
    const auto start = std::chrono::steady_clock::now();
    auto next = start + period;
    std::unique_lock lock(mutex_);
    while (!stop_changed_.wait_until(lock, next, [this] { return stop_; })) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - start);
        lock.unlock();  // a stalled standard error must not hold up the step's end
        try {
            const std::lock_guard whole(platform::whole_blocks_mutex());
            platform::log_info(label + " " + running_for_text(elapsed));
        } catch (const platform::Interrupted&) {
            return;  // the run is ending: the coordinating thread handles it
        } catch (...) {
            // A heartbeat that cannot be written is dropped; the step goes on.
        }
        lock.lock();
        next += period;
    }
}
