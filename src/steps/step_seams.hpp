#pragma once

#include <optional>

#include "command/command_runner.hpp"
#include "steps/progress_ticker.hpp"

// What a step runs its commands through and reads the time from: the real processes, the
// steady clock and the real standard output unless a test gives its own. Every step takes one
// as its last argument, defaulted, so that the program's calls name none.
struct StepSeams {
    CommandRunner* commands = nullptr;
    const progress::Clock* clock = nullptr;
    // Whether standard output is a terminal (apply's progress line); asked of it when unset.
    std::optional<bool> terminal_output = std::nullopt;
};
