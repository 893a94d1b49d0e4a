#include "command/step_runner.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "command/signal_ending.hpp"
#include "command/step_heartbeat.hpp"
#include "platform/files/file_system.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/terminal/logging.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

std::string message(std::string_view prefix, std::string_view text) {
    std::string line;
    line.reserve(prefix.size() + text.size());
    line.append(prefix).append(text);
    return line;
}

namespace {

// One WARNING when the command left processes running in its group, which were ended.
void warn_of_ended_group(const StepCommand& step, const std::vector<std::string>& argv,
                         const platform::CommandResult& result) {
    if (result.ended_in_group == 0) return;
    std::string who = heartbeat_label();
    if (who.empty()) {
        who = "'" + visible_text(shell_line(argv)) + "'";
        if (step.folder) who += " in " + visible_text(*step.folder);
    }
    const std::size_t count = result.ended_in_group;
    platform::log_warning(who + " left " + std::to_string(count) +
                          (count == 1 ? " process" : " processes") +
                          " running in Terraform's process group after Terraform ended; " +
                          (count == 1 ? "it was" : "they were") + " ended");
}

}  // namespace

StepOutcome run_step(const StepCommand& step) {
    StepOutcome outcome;
    outcome.counts_from = step.counts_from;
    bool ended = false;
    const auto end = [&] {
        if (step.on_end && !ended) step.on_end();
        ended = true;
    };
    const auto report_failed_run = [&] {
        if (step.failures_to_folder && step.failed_text_for_folder) {
            outcome.folder_failure = step.failed_text_for_folder(outcome.argv, outcome.result);
            return;
        }
        if (step.report_failed) {
            step.report_failed(outcome.result);
        } else {
            const std::string_view err = outcome.result.stderr_text;
            // A one-line view of the log (and the first line a CI engine shows) gets words,
            // never the top of Terraform's frame; the output follows whole.
            platform::log_error(
                message(step.failed_prefix, with_headline(step.shown ? step.shown(err) : err)));
            report_signal_ending(outcome.argv, outcome.result.exit_status);
        }
        if (step.on_failure) step.on_failure(outcome.result);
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
            std::shared_ptr<void> held_turn;
            if (step.take_turn) held_turn = step.take_turn();
            platform::CommandOptions options = step.options;
            // Held by the command too (init holds the plugin cache's lock): should we die, the
            // turn lasts as long as the command.
            if (step.inherited_fd) options.inherited_fd = step.inherited_fd();
            const StepHeartbeat heartbeat(heartbeat_label());
            try {
                outcome.result = (step.runner != nullptr ? *step.runner : real_command_runner())
                                     .run(outcome.argv, options);
                outcome.ran = true;
            } catch (const platform::CommandNotFound&) {
                if (!step.missing_program_fails) throw;
            }
        }
        end();
        warn_of_ended_group(step, outcome.argv, outcome.result);
        const auto& good = step.success_statuses;
        if (!outcome.ran ||
            std::find(good.begin(), good.end(), outcome.result.exit_status) == good.end() ||
            (step.accepted && !step.accepted(outcome.result))) {
            report_failed_run();
            return outcome;
        }
        if (step.on_success) step.on_success(outcome.result);
        // One that came while the output was written (a stalled reader, a lost terminal).
        platform::throw_if_interrupted();
        outcome.succeeded = true;
    } catch (const platform::CommandInterrupted& interrupted) {
        warn_of_ended_group(step, outcome.argv, interrupted.result());
        if (step.on_interrupted) step.on_interrupted(interrupted.result());
        throw;
    } catch (const std::exception& error) {
        end();
        outcome.succeeded = false;
        const std::string_view what = error.what();
        if (step.failures_to_folder) {
            outcome.folder_failure = std::string(what);
        } else {
            platform::log_error(
                message(step.error_prefix, step.shown ? step.shown(what) : visible_text(what)));
        }
    }
    return outcome;
}
