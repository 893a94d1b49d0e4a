#include "command/step_runner.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "command/signal_ending.hpp"
#include "command/step_heartbeat.hpp"
#include "platform/files/file_system.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "platform/terminal/output_block.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

// How much of a silent failure's standard output is shown: its last lines.
constexpr std::size_t kLastOutputBytes = 2048;
constexpr std::size_t kLastOutputLines = 10;

std::string last_lines(std::string_view text) {
    if (text.size() > kLastOutputBytes) {
        text.remove_prefix(text.size() - kLastOutputBytes);
        if (const std::size_t end = text.find('\n'); end != std::string_view::npos) {
            text.remove_prefix(end + 1);
        }
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::size_t start = text.size();
    for (std::size_t lines = 0; start > 0 && lines < kLastOutputLines; ++lines) {
        const std::size_t end = text.rfind('\n', start - 1);
        start = end == std::string_view::npos ? 0 : end;
        if (end == std::string_view::npos) break;
    }
    if (start > 0) ++start;
    return std::string(text.substr(start));
}

}  // namespace

std::string failure_description(const platform::CommandResult& result) {
    const std::string_view err = result.stderr_text;
    if (!trim(err).empty()) return std::string(err);
    std::string text = result.exit_status < 0
                           ? "ended by signal " + std::to_string(-result.exit_status) + " (" +
                                 strsignal(-result.exit_status) + ")"
                           : "exit status " + std::to_string(result.exit_status);
    text += ", nothing on standard error";
    const std::string out = last_lines(without_colour_codes(
        result.stdout_spool ? result.stdout_spool->tail(kLastOutputBytes)
                            : std::string(result.stdout_text.view().substr(
                                  result.stdout_text.size() > kLastOutputBytes
                                      ? result.stdout_text.size() - kLastOutputBytes
                                      : 0))));
    if (trim(out).empty()) return text;
    return text + "; the last lines of standard output:\n" + visible_lines(out) + "\n";
}

std::string_view failure_text(const platform::CommandResult& result, std::string& made) {
    const std::string_view err = result.stderr_text;
    if (!trim(err).empty()) return err;
    made = failure_description(result);
    return made;
}

std::string message(std::string_view prefix, std::string_view text) {
    return message(prefix, {}, text);
}

std::string message(std::string_view prefix, std::string_view lead, std::string_view text) {
    std::string line;
    line.reserve(prefix.size() + lead.size() + text.size());
    line.append(prefix).append(lead).append(text);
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

std::string mib_text(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

// One WARNING when the middle of the command's standard output was left out on disk.
void warn_of_cut_output(const std::string& who, const platform::CommandResult& result) {
    const platform::OutputGap& gap = result.stdout_gap;
    if (gap.empty()) return;
    platform::log_warning(
        who + ": " + std::to_string(gap.lines) + (gap.lines == 1 ? " line (" : " lines (") +
        mib_text(gap.bytes()) + ") of Terraform's standard output were left out, its first and " +
        "last " + mib_text(result.stdout_kept / 2) + " kept: " +
        (result.stdout_kept_for_space
             ? "its output files take no more than a quarter of the free space where they are "
               "kept (--spool-dir), so that the states there keep room"
             : "the most --output-limit keeps"));
}

// "Folder X: apply" or the command and its folder: who a line about the command is about.
std::string command_label(const StepCommand& step, const std::vector<std::string>& argv) {
    std::string who = heartbeat_label();
    if (!who.empty()) return who;
    who = "'" + visible_text(shell_line(argv)) + "'";
    if (step.folder) who += " in " + visible_text(*step.folder);
    return who;
}

// Terraform is waited for while it is stopped: said once, then every period while it lasts.
std::function<void(std::optional<int>)> stop_teller(const StepCommand& step,
                                                    const std::vector<std::string>& argv) {
    struct Told {
        std::chrono::steady_clock::time_point since;
        std::chrono::steady_clock::time_point last;
    };
    auto told = std::make_shared<std::optional<Told>>();
    return [told, who = command_label(step, argv)](std::optional<int> stopped_by) {
        const auto now = std::chrono::steady_clock::now();
        if (!stopped_by) {
            if (*told) platform::log_info(who + ": Terraform was continued and goes on");
            told->reset();
            return;
        }
        if (!*told) {
            *told = Told{now, now};
            platform::log_warning(who + ": Terraform was stopped (" + strsignal(*stopped_by) +
                                  "); waiting for it to be continued (SIGCONT), its state lock "
                                  "held meanwhile; Ctrl-C continues it and stops it gracefully");
            return;
        }
        if (now - (*told)->last < heartbeat_period()) return;
        (*told)->last = now;
        const auto stopped_for =
            std::chrono::duration_cast<std::chrono::seconds>(now - (*told)->since);
        const long long minutes = stopped_for.count() / 60;
        platform::log_warning(who + ": Terraform is still stopped, for " +
                              (minutes > 0 ? std::to_string(minutes) + "m"
                                           : std::to_string(stopped_for.count()) + "s") +
                              " now; its state lock stays held");
    };
}

// The operator's interrupt is answered at once, once for the run (every folder's wait sees
// it), so that a silent screen never invites the third, which kills.
void answer_interrupt(int nth, int of_run) {
    if (nth > 2) return;
    static std::atomic<int> answered{0};
    int before = answered.load();
    while (before < of_run && !answered.compare_exchange_weak(before, of_run)) {
    }
    if (before >= of_run) return;
    platform::log_info_now(
        nth == 1 ? "Stopping: waiting for Terraform to finish its current operation and release "
                   "its lock (a third Ctrl-C kills it)"
                 : "Second interrupt heard: still waiting for Terraform to release its lock; one "
                   "more kills it");
}

// At --jobs 1, what Terraform writes once interrupted ("Interrupt received.", what it stops) is
// shown as it comes, not only once it has ended: a silent screen invites the third Ctrl-C. A
// folder's block (--jobs above 1) is never interleaved; the board says "stopping" there.
void follow_after_interrupt(const StepCommand& step, platform::CommandOptions& options) {
    if (platform::collecting_block() != nullptr || options.ignore_stdout || options.stdout_fd >= 0)
        return;
    options.follow_after_interrupt = [before = step.before_following,
                                      first = true](std::string_view lines) mutable {
        if (first && before) before();
        first = false;
        platform::write_out(visible_lines(without_colour_codes(lines)));
    };
    // Apply and destroy show the rest of what Terraform wrote once it has ended.
    options.follow_limit_reached = [rest_shown = static_cast<bool>(step.on_interrupted)] {
        platform::write_out(rest_shown ? "... more lines follow once Terraform has ended ...\n"
                                       : "... more lines left out ...\n");
    };
}

}  // namespace

std::string killed_text() {
    std::string folder = heartbeat_folder();
    const char* step = heartbeat_step();
    return "Terraform was killed" + (folder.empty() ? std::string() : " in " + folder) +
           (step == nullptr ? std::string() : std::string(" during ") + step) +
           ": its state may be partly written and its lock may still be held";
}

namespace {}  // namespace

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
            std::string made;
            std::string shown;
            std::string_view err = failure_text(outcome.result, made);
            if (step.shown) err = shown = step.shown(err);
            // A one-line view of the log (and the first line a CI engine shows) gets words,
            // never the top of Terraform's frame; the output follows whole. The line is made
            // once around the text: a flood's kept standard error is not copied again.
            platform::log_error(message(step.failed_prefix, headline_for(err), err));
            report_signal_ending(outcome.argv, outcome.result.exit_status);
        }
        if (step.on_failure) step.on_failure(outcome.result);
    };
    // A failure that is not the command's own: the folder cannot be entered, the command
    // cannot start, a hook failed.
    const auto report_other_failure = [&](std::string_view what) {
        if (step.failures_to_folder) {
            outcome.folder_failure = std::string(what);
        } else {
            platform::log_error(
                message(step.error_prefix, step.shown ? step.shown(what) : visible_text(what)));
        }
    };
    try {
        if (step.folder) platform::check_enterable_directory(*step.folder);
        if (step.prepare && !step.prepare()) return outcome;
        if (!step.running_message.empty()) platform::log_info(step.running_message);
        if (step.on_start) {
            if (const Expected<void> started = step.on_start(); !started) {
                end();
                report_other_failure(started.error().message);
                return outcome;
            }
        }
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
            if (options.outlives_us && !options.while_stopped) {
                options.while_stopped = stop_teller(step, outcome.argv);
            }
            if (options.outlives_us && !options.on_interrupt)
                options.on_interrupt = answer_interrupt;
            if (options.outlives_us && !options.follow_after_interrupt) {
                follow_after_interrupt(step, options);
            }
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
        warn_of_cut_output(command_label(step, outcome.argv), outcome.result);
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
        warn_of_cut_output(command_label(step, outcome.argv), interrupted.result());
        if (step.on_interrupted) step.on_interrupted(interrupted.result());
        if (interrupted.result().killed) {
            platform::log_error(killed_text());
            if (step.on_killed) step.on_killed();
        }
        throw;
    } catch (const std::exception& error) {
        end();
        outcome.succeeded = false;
        report_other_failure(error.what());
    }
    return outcome;
}
