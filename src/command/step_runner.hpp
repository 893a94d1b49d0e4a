#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_runner.hpp"
#include "model/change_counts.hpp"
#include "model/error.hpp"
#include "model/step_outcome.hpp"
#include "platform/process/process.hpp"

// The one shape every command step has: check the folder, log that the step runs, run the
// command, and report an exit status that is not a success with its standard error, or any
// other failure with its description, each in the step's own words. Ctrl-C (Interrupted)
// passes through; nothing else is thrown.
// The hooks stay fields of the step rather than a policy object: each step sets the few it
// needs, by name, where it is defined, and every hook is called from one place in run_step,
// so a policy type would only be a second list of the same fields.
struct StepCommand {
    // Checked first: a folder that cannot be entered is reported as the step's other failure,
    // before anything is logged.
    std::optional<std::string> folder{};
    // Work before the command, after the folder check (validation's file tests). Answering
    // false ends the step as failed, with no more messages.
    std::function<bool()> prepare{};
    // INFO before the command ("Running terraform init..."); none when empty.
    std::string_view running_message{};
    // Called after the running message, before the argument vector is built (apply starts its
    // progress line here, a reviewed plan makes its file). An error ends the step as failed,
    // reported as its other failure (error_prefix, or to the folder).
    std::function<Expected<void>()> on_start{};
    std::function<std::vector<std::string>()> arguments{};
    platform::CommandOptions options{};
    // Held while the command runs, when given: a resource that folders take turns at.
    std::mutex* exclusive = nullptr;
    // Called just before the command starts, when given: what it returns is held while the
    // command runs (a turn at a resource shared with other runs, such as a plugin cache).
    std::function<std::shared_ptr<void>()> take_turn{};
    // Called once the turn is taken, when given: a descriptor of ours that the command holds
    // too (CommandOptions::inherited_fd), so that the turn lasts as long as it runs.
    std::function<int()> inherited_fd{};
    // The exit statuses that count as success (a saved plan's 2 means "changes").
    std::vector<int> success_statuses{0};
    // A run with one of those statuses can still be refused: Go's runtime exits with 2 on a
    // crash as well. A refused run is reported as a failed one.
    std::function<bool(const platform::CommandResult&)> accepted{};
    // Which summary line of Terraform's output holds the counts, for a step that has one.
    std::optional<CountsFrom> counts_from{};
    // Called on every way out but Ctrl-C, before the step's last messages (apply clears its
    // progress line here, also when the folder could not be entered).
    std::function<void()> on_end{};
    // The step's success messages and output. A failure in them is the step's other failure.
    std::function<void(const platform::CommandResult&)> on_success{};
    std::string_view failed_prefix{};  // "Terraform init failed: " + standard error
    std::string_view error_prefix{};   // "Error running terraform init: " + description
    // Replaces the failed_prefix message when given (the version check names no output).
    std::function<void(const platform::CommandResult&)> report_failed{};
    // After a failure has been reported: more to say about it (a held state lock).
    std::function<void(const platform::CommandResult&)> on_failure{};
    // When an interrupt ended the command: what it wrote, its standard output bounded as its
    // standard error is, before the interrupt passes on (apply shows what Terraform left).
    std::function<void(const platform::CommandResult&)> on_interrupted{};
    // Before the first of the lines Terraform writes after an interrupt is shown as it comes
    // (at --jobs 1): apply ends its progress line here, so that they start on a line of their
    // own and no progress text follows them.
    std::function<void()> before_following{};
    // When the interrupts ended the command by force (the third): after the ERROR that says
    // so (killed_text), what to do about what it held (a state lock).
    std::function<void()> on_killed{};
    // Applied to the standard error and the description before they are logged (git masks the
    // repository's secret). When empty, the standard error is logged as the program wrote it
    // and the description made visible (it may carry a folder's name).
    std::function<std::string(std::string_view)> shown{};
    // A missing program is a failed run (report_failed), not the step's other failure.
    bool missing_program_fails = false;
    // Failures the folder's guard words ("Error in Terraform flow for folder ..."): the
    // description of any other failure, and, when given, this text for a failed run. They
    // are handed back in the outcome instead of logged here.
    bool failures_to_folder = false;
    std::function<std::string(const std::vector<std::string>& argv, const platform::CommandResult&)>
        failed_text_for_folder{};
    // Where the command runs: the real processes unless a test gives its own.
    CommandRunner* runner = nullptr;
};

// What a failed run says about itself: its standard error, or, when that holds nothing but
// blanks, what is known: the exit status or the signal, and the last lines of its standard
// output (made visible). Never empty.
std::string failure_description(const platform::CommandResult& result);
// The same without a copy of a standard error that says something (it may be 128 MiB):
// `made` holds the text only when it had to be made.
std::string_view failure_text(const platform::CommandResult& result, std::string& made);

// prefix + text, for messages that carry outside text.
std::string message(std::string_view prefix, std::string_view text);
// prefix + lead + text, made in one allocation.
std::string message(std::string_view prefix, std::string_view lead, std::string_view text);

// "Terraform was killed in NAME during apply: its state may be partly written and its lock
// may still be held", for the calling thread's folder and step.
std::string killed_text();

// Runs step as described above. Never throws but Interrupted.
StepOutcome run_step(const StepCommand& step);
