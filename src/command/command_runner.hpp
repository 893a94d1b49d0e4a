#pragma once

#include <string>
#include <vector>

#include "platform/process/process.hpp"

// Where every step's command runs: the real processes, or a test's script. The interface has
// platform::run_command's contract: the result whatever the exit status, and its failures
// thrown as it throws them (CommandNotFound, CommandCannotStart, CommandInterrupted, ...).
class CommandRunner {
  public:
    virtual ~CommandRunner() = default;
    virtual platform::CommandResult run(const std::vector<std::string>& argv,
                                        const platform::CommandOptions& options) = 0;
};

// platform::run_command.
CommandRunner& real_command_runner();
