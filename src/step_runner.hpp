#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

// The shape every command step shares: check the folder, log that the step runs, run the
// command, and report a non-zero exit status with its standard error or any other failure
// with its description, each in the step's own words. Ctrl-C (Interrupted) passes through.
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
    // progress line here).
    std::function<void()> on_start{};
    std::function<std::vector<std::string>()> arguments{};
    platform::CommandOptions options{};
    // Held while the command runs, when given: a resource that folders take turns at.
    std::mutex* exclusive = nullptr;
    // Called on every way out but Ctrl-C, before the step's last messages (apply clears its
    // progress line here, also when the folder could not be entered).
    std::function<void()> on_end{};
    // The step's success messages and output. A failure in them is the step's other failure.
    std::function<void(const platform::CommandResult&)> on_success{};
    std::string_view failed_prefix{};  // "Terraform init failed: " + standard error
    std::string_view error_prefix{};   // "Error running terraform init: " + description
    // After a non-zero exit status has been reported: more to say about it (a held state lock).
    std::function<void(const platform::CommandResult&)> on_failure{};
    // Applied to the standard error and the description before they are logged (git masks the
    // repository's secret). When empty, the standard error is logged as the program wrote it
    // and the description made visible (it may carry a folder's name).
    std::function<std::string(std::string_view)> shown{};
};

struct StepResult {
    bool succeeded = false;
    std::vector<std::string> argv;   // empty when the command never started
    platform::CommandResult result;  // exit status, output and standard error, when it ran
    explicit operator bool() const { return succeeded; }
};

// Runs step as described above. Never throws but Interrupted.
StepResult run_step(const StepCommand& step);
