/*
 * Runs one command step from folder check to final report, calling the step's hooks in a fixed
 * order. Failures arrive two ways, as a non-zero exit status or as an exception, and both end in a
 * logged error and an unsuccessful result.
 */
#include "step_runner.hpp"

#include <exception>

#include "platform/file_system.hpp"
#include "platform/logging.hpp"
#include "platform/visible_text.hpp"
#include "signal_ending.hpp"
#include "terraform_command.hpp"

StepResult run_step(const StepCommand& step) {
    StepResult outcome;
    bool ended = false;
    // Called on the normal path and again in the catch block; the flag keeps on_end from running
    // twice when a later hook, such as on_success, throws.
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
            // The inner scope releases the mutex as soon as the command ends, so other steps need
            // not wait for this one's reporting.
            std::unique_lock<std::mutex> turn;
            if (step.exclusive != nullptr) turn = std::unique_lock(*step.exclusive);
            outcome.result = platform::run_command(outcome.argv, step.options);
        }
        end();
        if (outcome.result.exit_status != 0) {
            const std::string_view err = outcome.result.stderr_text;
            platform::log_error(message(step.failed_prefix, step.shown ? step.shown(err) : err));
            report_signal_ending(outcome.argv, outcome.result.exit_status);
            if (step.on_failure) step.on_failure(outcome.result);
            return outcome;
        }
        if (step.on_success) step.on_success(outcome.result);
        // Set last, so an exception from on_success leaves the step failed although the command
        // exited with 0.
        outcome.succeeded = true;
    } catch (const std::exception& error) {
        end();
        const std::string_view what = error.what();
        platform::log_error(message(step.error_prefix, step.shown ? step.shown(what)
                                                                  : platform::visible_text(what)));
    }
    return outcome;
}
