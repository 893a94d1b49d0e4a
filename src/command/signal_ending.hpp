#pragma once

#include <string>
#include <vector>

// For a command that a signal ended (exit_status < 0), logs the error line
// "{program} {subcommand} was ended by signal {n} ({name})"; nothing otherwise. Failure
// messages carry the captured standard error, which says nothing about such an end.
void report_signal_ending(const std::vector<std::string>& argv, int exit_status);
