// Apply with its progress ticker, and destroy.
#include "apply_destroy.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

#include "failure_hints.hpp"
#include "platform/console.hpp"
#include "platform/file_system.hpp"
#include "platform/interrupt.hpp"
#include "platform/logging.hpp"
#include "platform/process.hpp"
#include "platform/visible_text.hpp"
#include "progress_ticker.hpp"
#include "runner.hpp"
#include "signal_ending.hpp"
#include "terraform_command.hpp"
#include "time_text.hpp"

namespace {

// Wipes the progress line: carriage return, 50 spaces, carriage return.
constexpr std::string_view kClearLine = "\r                                                  \r";

std::string upper_case(std::string text) {
    // The parameter is unsigned char because std::toupper is undefined for negative values, which
    // a plain char outside ASCII can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

// Body of the ticker thread that apply_with_progress starts: it redraws one line about once a
// second until the stop signal is set or an interrupt is pending. start_time must come from
// progress::now_seconds(), the clock it is compared with here.
void TerraformRunner::_print_progress(double start_time, const std::string& operation,
                                      const progress::StopSignal& stop_event) {
    // The leading carriage return makes each tick overwrite the one before. For "apply" the line
    // reads "APPLY in progress... " followed by the time.
    const std::string prefix = "\r" + upper_case(operation) + " in progress... ";
    // The write happens under the signal's lock: once the step has set the signal, nothing
    // more is written, so no progress text can follow the step's line-clearing sequence.
    // After Ctrl-C the step only waits for Terraform to shut down: the line stops at once.
    while (!platform::interrupt_pending() && stop_event.write_unless_set([&] {
        platform::write_out(prefix + ticker_time_text(progress::now_seconds() - start_time));
    })) {
        // The stop signal does not cut this sleep short, which is why stopping the ticker can take
        // up to a second.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// The arguments go in as a lambda, so they are built inside the try block of apply_with_progress:
// a std::exception thrown while building them is logged as this step's error instead of reaching
// the caller. Capturing by reference is enough, since the lambda is called before this method
// returns.
bool TerraformRunner::run_terraform_apply(const std::string& folder_path,
                                          const std::optional<std::string>& vars_file,
                                          bool auto_approve, const std::string& parallelism) {
    return apply_with_progress(
        folder_path,
        [&] { return apply_arguments(folder_path, vars_file, auto_approve, parallelism); },
        in_folder(folder_path, !auto_approve));
}

// Works as run_terraform_apply does, but through timed_destroy, which shows no progress line.
bool TerraformRunner::run_terraform_destroy(const std::string& folder_path,
                                            const std::optional<std::string>& vars_file,
                                            bool auto_approve) {
    return timed_destroy(
        folder_path, [&] { return destroy_arguments(folder_path, vars_file, auto_approve); },
        in_folder(folder_path, !auto_approve));
}

bool apply_with_progress(const std::string& folder_path,
                         const std::function<std::vector<std::string>()>& arguments,
                         const platform::CommandOptions& options) {
    // Declared first, so that on every way out, Ctrl-C included, the ticker is stopped and
    // waited for (at most a second) before anything else happens.
    std::optional<progress::TickerThread> ticker;
    // The ticker is stopped before the line is wiped; the other way round, a late tick could draw
    // it again. When the folder check throws, the ticker was never started and only the wipe is
    // written.
    const auto clear_progress_line = [&ticker] {
        if (ticker) ticker->stop();
        platform::write_out(kClearLine);
    };
    try {
        platform::check_enterable_directory(folder_path);
        platform::log_info("Running terraform apply...");
        const double start_time = progress::now_seconds();
        // start_time is captured by value because it is local to the try block: the ticker can
        // still be running when a handler below is entered, and by then the variable is gone.
        ticker.emplace([start_time](const progress::StopSignal& stop_event) {
            TerraformRunner::_print_progress(start_time, "apply", stop_event);
        });
        // A failed command leaves here as CommandFailed, so the lines below see only successful
        // runs.
        const platform::CommandResult result = platform::run_checked(arguments(), options);
        // Has to come before the first message, which would otherwise be written onto the progress
        // line.
        clear_progress_line();
        const double elapsed = progress::now_seconds() - start_time;  // the wait included
        platform::log_info(
            message("Terraform apply completed successfully in ", completion_time_text(elapsed)));
        show_output("Apply output:", result.stdout_text);
        return true;
    } catch (const platform::CommandFailed& failure) {
        clear_progress_line();
        platform::log_error(message("Terraform apply failed: ", failure.stderr_text()));
        // Adds a line only when the exit status is negative, that is, when a signal ended the
        // command.
        report_signal_ending(failure.argv(), failure.exit_status());
        log_failure_hints(folder_path, failure.stderr_text());
    } catch (const std::exception& error) {
        // Also reached when the folder check or the building of the arguments throws, so the
        // ticker may or may not exist here.
        clear_progress_line();
        platform::log_error(
            message("Error running terraform apply: ", platform::visible_text(error.what())));
    }
    return false;
}

// The same sequence as apply_with_progress without a ticker: there is no line to wipe and no wait
// for a thread in the elapsed time. A failure is logged here and answered with false, so the
// caller need not log it again.
bool timed_destroy(const std::string& folder_path,
                   const std::function<std::vector<std::string>()>& arguments,
                   const platform::CommandOptions& options) {
    try {
        platform::check_enterable_directory(folder_path);
        platform::log_info("Running terraform destroy...");
        // Taken before arguments() is called, so the reported time includes building them.
        const double start_time = progress::now_seconds();
        const platform::CommandResult result = platform::run_checked(arguments(), options);
        const double elapsed = progress::now_seconds() - start_time;
        platform::log_info(
            message("Terraform destroy completed successfully in ", completion_time_text(elapsed)));
        show_output("Destroy output:", result.stdout_text);
        return true;
    } catch (const platform::CommandFailed& failure) {
        platform::log_error(message("Terraform destroy failed: ", failure.stderr_text()));
        report_signal_ending(failure.argv(), failure.exit_status());
        log_failure_hints(folder_path, failure.stderr_text());
    } catch (const std::exception& error) {
        platform::log_error(
            message("Error running terraform destroy: ", platform::visible_text(error.what())));
    }
    return false;
}
