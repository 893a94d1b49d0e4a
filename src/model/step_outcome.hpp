#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/change_counts.hpp"
#include "platform/process/process.hpp"

// What a step did and learned.
struct StepOutcome {
    bool succeeded = false;
    std::vector<std::string> argv;   // empty when the command never started
    platform::CommandResult result;  // exit status, output and standard error, when it ran
    bool ran = false;                // the command ran to its end (result holds its status)
    bool drifted = false;            // a plan that found changes (-detailed-exitcode's 2)
    std::optional<CountsFrom> counts_from;
    // A failure for the folder's guard to report (StepCommand::failures_to_folder), in its
    // own words: the guard adds the folder's.
    std::optional<std::string> folder_failure;

    explicit operator bool() const { return succeeded; }
    // The exit status, when the command ran to its end.
    std::optional<int> exit_status() const {
        return ran ? std::optional<int>(result.exit_status) : std::nullopt;
    }
};
