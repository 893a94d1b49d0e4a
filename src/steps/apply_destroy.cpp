// Apply with its progress ticker, and destroy.
#include "steps/apply_destroy.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string_view>

#include "command/step_runner.hpp"
#include "platform/files/file_system.hpp"
#include "platform/process/process.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "platform/terminal/output_block.hpp"
#include "steps/failure_hints.hpp"
#include "steps/killed_advice.hpp"
#include "steps/progress_ticker.hpp"
#include "steps/terraform_command.hpp"
#include "text/strings.hpp"
#include "text/time_text.hpp"
#include "text/visible_text.hpp"

namespace {

// Wipes the progress line: carriage return, 50 spaces, carriage return.
constexpr std::string_view kClearLine = "\r                                                  \r";

// The words of the two steps that change infrastructure.
struct ChangeTexts {
    std::string_view name;  // "apply"
    std::string_view running;
    std::string_view completed;
    std::string_view output_heading;
    std::string_view failed;
    std::string_view error;
};
constexpr ChangeTexts kApplyTexts{
    "apply",         "Running terraform apply...", "Terraform apply completed successfully in ",
    "Apply output:", "Terraform apply failed: ",   "Error running terraform apply: "};
constexpr ChangeTexts kDestroyTexts{"destroy",
                                    "Running terraform destroy...",
                                    "Terraform destroy completed successfully in ",
                                    "Destroy output:",
                                    "Terraform destroy failed: ",
                                    "Error running terraform destroy: "};

// What Terraform wrote before an interrupt ended it: its "Interrupt received" report, and
// the errors that name what it left (a resource whose provisioner was stopped is tainted).
// Outside text, shown escaped, its line breaks kept.
// before_showing: called first when there is anything to show.
// The lines shown as they came after the interrupt are not shown again: a line stands where
// they were.
void show_interrupted_output(const ChangeTexts& texts, const platform::CommandResult& result,
                             const std::function<void()>& before_showing = {}) {
    const std::string_view whole = result.stdout_text.view();
    const std::size_t at = std::min(result.stdout_followed_at.value_or(whole.size()), whole.size());
    const std::string before = without_colour_codes(whole.substr(0, at));
    const std::string after = without_colour_codes(whole.substr(at));
    const std::string err = without_colour_codes(result.stderr_text.view());
    if (before.empty() && after.empty() && err.empty()) return;
    if (before_showing) before_showing();
    platform::log_info(
        message(message("Terraform ", texts.name), " was interrupted; what Terraform wrote:"));
    const std::size_t lines = result.stdout_followed_lines;
    const std::string followed = lines == 0 ? std::string()
                                            : "(the " + std::to_string(lines) +
                                                  (lines == 1 ? " line" : " lines") +
                                                  " it wrote after the interrupt, shown above)\n";
    for (const std::string* part : {&before, &followed, &after, &err}) {
        if (part->empty()) continue;
        platform::write_out(visible_lines(*part));
        if (part->back() != '\n') platform::write_out("\n");
    }
}

// Apply's and destroy's shared shape: their messages, output and failure hints. start_time
// is set by the step's on_start.
StepCommand change_step(const ChangeTexts& texts, const std::string& folder_path,
                        const std::function<std::vector<std::string>()>& arguments,
                        const platform::CommandOptions& options, const double& start_time,
                        const StepSeams& seams) {
    const progress::Clock& clock = seams.clock != nullptr ? *seams.clock : progress::steady_clock();
    return {
        .folder = folder_path,
        .running_message = texts.running,
        .arguments = arguments,
        .options = options,
        .counts_from = CountsFrom::kCompletion,
        .on_success =
            [&texts, &start_time, &clock](const platform::CommandResult& result) {
                const double elapsed = clock.now_seconds() - start_time;  // the wait included
                platform::log_info(message(texts.completed, completion_time_text(elapsed)));
                show_output(texts.output_heading, result);
            },
        .failed_prefix = texts.failed,
        .error_prefix = texts.error,
        .on_failure =
            [folder_path](const platform::CommandResult& result) {
                log_failure_hints(folder_path, result.stderr_text);
            },
        .on_interrupted =
            [&texts](const platform::CommandResult& result) {
                show_interrupted_output(texts, result);
            },
        .on_killed = [folder_path] { log_killed_advice(folder_path); },
        .runner = seams.commands,
    };
}

std::string upper_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

void print_progress(double start_time, const std::string& operation,
                    const progress::StopSignal& stop_event, const progress::Clock& clock) {
    const std::string prefix = "\r" + upper_case(operation) + " in progress... ";
    // The write happens under the signal's lock: once the step has set the signal, nothing
    // more is written, so no progress text can follow the step's line-clearing sequence.
    // After Ctrl-C the step only waits for Terraform to shut down: the line stops at once.
    // The pause ends as soon as the step sets the signal, so stopping takes no time.
    while (!platform::interrupt_pending() && stop_event.write_unless_set([&] {
        platform::write_out(prefix + ticker_time_text(clock.now_seconds() - start_time));
    })) {
        if (clock.pause(stop_event, std::chrono::seconds(1))) return;
    }
}

std::string progress_start_line(const std::string& operation) {
    return upper_case(operation) + " in progress...\n";
}

std::string progress_end_line(const std::string& operation, double elapsed_seconds) {
    return upper_case(operation) + " ended after " + ticker_time_text(elapsed_seconds) + "\n";
}

StepOutcome run_apply(const TerraformSettings& terraform, const std::string& folder_path,
                      const std::optional<std::string>& vars_file, bool auto_approve,
                      const std::string& parallelism, const std::vector<std::string>& var_files,
                      const StepSeams& seams) {
    return apply_with_progress(
        folder_path,
        [&] {
            return apply_arguments(terraform.style, folder_path, vars_file, auto_approve,
                                   parallelism, var_files);
        },
        in_folder(terraform, folder_path, !auto_approve, true), seams);
}

StepOutcome run_destroy(const TerraformSettings& terraform, const std::string& folder_path,
                        const std::optional<std::string>& vars_file, bool auto_approve,
                        const std::vector<std::string>& var_files, const StepSeams& seams) {
    return timed_destroy(
        folder_path,
        [&] {
            return destroy_arguments(terraform.style, folder_path, vars_file, auto_approve,
                                     var_files);
        },
        in_folder(terraform, folder_path, !auto_approve, true), seams);
}

StepOutcome apply_with_progress(const std::string& folder_path,
                                const std::function<std::vector<std::string>()>& arguments,
                                const platform::CommandOptions& options, const StepSeams& seams) {
    const progress::Clock& clock = seams.clock != nullptr ? *seams.clock : progress::steady_clock();
    // Stopped on every way out, Ctrl-C included, before anything else happens there.
    std::optional<progress::TickerThread> ticker;
    double start_time = 0;
    // Output held for a concurrent run's block has no live line: the board shows progress.
    const bool progress_line = platform::collecting_block() == nullptr;
    // Only a terminal gets the rewritten line; a file gets a line at the start and the end.
    const bool rewritten =
        progress_line && seams.terminal_output.value_or(isatty(STDOUT_FILENO) == 1);
    const bool start_and_end_lines = progress_line && !rewritten;
    bool started = false;
    const auto write_end_line = [&] {
        if (!start_and_end_lines || !started) return;
        started = false;  // once
        platform::write_out(progress_end_line("apply", clock.now_seconds() - start_time));
    };
    StepCommand step = change_step(kApplyTexts, folder_path, arguments, options, start_time, seams);
    step.on_start = [&]() -> Expected<void> {
        start_time = clock.now_seconds();
        started = true;
        if (start_and_end_lines) platform::write_out(progress_start_line("apply"));
        if (!rewritten) return {};
        // The clock outlives a detached ticker: the steady one is static, a test's lives for
        // the whole test.
        ticker.emplace([start_time, &clock](const progress::StopSignal& stop_event) {
            print_progress(start_time, "apply", stop_event, clock);
        });
        return {};
    };
    step.on_end = [&] {
        if (ticker) ticker->stop();
        if (rewritten) platform::write_out(kClearLine);
        write_end_line();
    };
    // The progress line stays, as it stood at the interrupt; what Terraform wrote starts on a
    // line of its own.
    bool line_ended = false;
    const auto end_progress_line = [&] {
        if (ticker) ticker->stop();
        if (rewritten && !line_ended) platform::write_out("\n");
        line_ended = true;
    };
    step.before_following = end_progress_line;
    step.on_interrupted = [&](const platform::CommandResult& result) {
        if (ticker) ticker->stop();
        write_end_line();
        show_interrupted_output(kApplyTexts, result, end_progress_line);
    };
    return run_step(step);
}

StepOutcome timed_destroy(const std::string& folder_path,
                          const std::function<std::vector<std::string>()>& arguments,
                          const platform::CommandOptions& options, const StepSeams& seams) {
    const progress::Clock& clock = seams.clock != nullptr ? *seams.clock : progress::steady_clock();
    double start_time = 0;
    StepCommand step =
        change_step(kDestroyTexts, folder_path, arguments, options, start_time, seams);
    step.on_start = [&]() -> Expected<void> {
        start_time = clock.now_seconds();
        return {};
    };
    return run_step(step);
}
