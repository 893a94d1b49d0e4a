// Apply with its progress ticker, and destroy.
#include "steps/apply_destroy.hpp"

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
#include "steps/progress_ticker.hpp"
#include "steps/terraform_command.hpp"
#include "text/time_text.hpp"

namespace {

// Wipes the progress line: carriage return, 50 spaces, carriage return.
constexpr std::string_view kClearLine = "\r                                                  \r";

std::string upper_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

void print_progress(double start_time, const std::string& operation,
                    const progress::StopSignal& stop_event) {
    const std::string prefix = "\r" + upper_case(operation) + " in progress... ";
    // The write happens under the signal's lock: once the step has set the signal, nothing
    // more is written, so no progress text can follow the step's line-clearing sequence.
    // After Ctrl-C the step only waits for Terraform to shut down: the line stops at once.
    // The pause ends as soon as the step sets the signal, so stopping takes no time.
    while (!platform::interrupt_pending() && stop_event.write_unless_set([&] {
        platform::write_out(prefix + ticker_time_text(progress::now_seconds() - start_time));
    })) {
        if (stop_event.wait_for(std::chrono::seconds(1))) return;
    }
}

StepOutcome run_apply(const std::string& folder_path, const std::optional<std::string>& vars_file,
                      bool auto_approve, const std::string& parallelism,
                      const std::vector<std::string>& var_files) {
    return apply_with_progress(
        folder_path,
        [&] {
            return apply_arguments(folder_path, vars_file, auto_approve, parallelism, var_files);
        },
        in_folder(folder_path, !auto_approve, true));
}

StepOutcome run_destroy(const std::string& folder_path, const std::optional<std::string>& vars_file,
                        bool auto_approve, const std::vector<std::string>& var_files) {
    return timed_destroy(
        folder_path,
        [&] { return destroy_arguments(folder_path, vars_file, auto_approve, var_files); },
        in_folder(folder_path, !auto_approve, true));
}

StepOutcome apply_with_progress(const std::string& folder_path,
                                const std::function<std::vector<std::string>()>& arguments,
                                const platform::CommandOptions& options) {
    // Stopped on every way out, Ctrl-C included, before anything else happens there.
    std::optional<progress::TickerThread> ticker;
    double start_time = 0;
    // Output held for a concurrent run's block has no live line: the board shows progress.
    const bool progress_line = platform::collecting_block() == nullptr;
    return run_step({
        .folder = folder_path,
        .running_message = "Running terraform apply...",
        .on_start =
            [&] {
                start_time = progress::now_seconds();
                if (!progress_line) return;
                ticker.emplace([start_time](const progress::StopSignal& stop_event) {
                    print_progress(start_time, "apply", stop_event);
                });
            },
        .arguments = arguments,
        .options = options,
        .counts_from = CountsFrom::kCompletion,
        .on_end =
            [&] {
                if (ticker) ticker->stop();
                if (progress_line) platform::write_out(kClearLine);
            },
        .on_success =
            [&](const platform::CommandResult& result) {
                const double elapsed = progress::now_seconds() - start_time;  // the wait included
                platform::log_info(message("Terraform apply completed successfully in ",
                                           completion_time_text(elapsed)));
                show_output("Apply output:", result);
            },
        .failed_prefix = "Terraform apply failed: ",
        .error_prefix = "Error running terraform apply: ",
        .on_failure =
            [&](const platform::CommandResult& result) {
                log_failure_hints(folder_path, result.stderr_text);
            },
    });
}

StepOutcome timed_destroy(const std::string& folder_path,
                          const std::function<std::vector<std::string>()>& arguments,
                          const platform::CommandOptions& options) {
    double start_time = 0;
    return run_step({
        .folder = folder_path,
        .running_message = "Running terraform destroy...",
        .on_start = [&] { start_time = progress::now_seconds(); },
        .arguments = arguments,
        .options = options,
        .counts_from = CountsFrom::kCompletion,
        .on_success =
            [&](const platform::CommandResult& result) {
                const double elapsed = progress::now_seconds() - start_time;
                platform::log_info(message("Terraform destroy completed successfully in ",
                                           completion_time_text(elapsed)));
                show_output("Destroy output:", result);
            },
        .failed_prefix = "Terraform destroy failed: ",
        .error_prefix = "Error running terraform destroy: ",
        .on_failure =
            [&](const platform::CommandResult& result) {
                log_failure_hints(folder_path, result.stderr_text);
            },
    });
}
