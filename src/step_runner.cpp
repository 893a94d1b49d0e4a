#include "step_runner.hpp"

#include <exception>

#include "platform/file_system.hpp"
#include "platform/logging.hpp"

namespace {

std::string line(std::string_view prefix, std::string_view text,
                 const std::function<std::string(std::string_view)>& shown) {
    std::string message;
    const std::string masked = shown ? shown(text) : std::string();
    const std::string_view body = shown ? std::string_view(masked) : text;
    message.reserve(prefix.size() + body.size());
    message.append(prefix).append(body);
    return message;
}

}  // namespace

StepOutcome run_step(const StepCommand& step) {
    StepOutcome outcome;
    bool ended = false;
    const auto end = [&] {
        if (step.on_end && !ended) step.on_end();
        ended = true;
    };
    try {
        if (step.folder) platform::check_enterable_directory(*step.folder);
        if (step.prepare && !step.prepare()) return outcome;
        if (!step.running_message.empty()) platform::log_info(step.running_message);
        if (step.on_start) step.on_start();
        outcome.argv = step.arguments();
        {
            std::unique_lock<std::mutex> turn;
            if (step.exclusive != nullptr) turn = std::unique_lock(*step.exclusive);
            outcome.result = platform::run_command(outcome.argv, step.options);
        }
        outcome.exit_status = outcome.result.exit_status;
        end();
        if (outcome.exit_status != 0) {
            platform::log_error(line(step.failed_prefix, outcome.result.stderr_text, step.shown));
            platform::report_signal_ending(outcome.argv, outcome.exit_status);
            return outcome;
        }
        if (step.on_success) step.on_success(outcome.result);
        outcome.succeeded = true;
    } catch (const std::exception& error) {
        end();
        platform::log_error(line(step.error_prefix, error.what(), step.shown));
    }
    return outcome;
}
