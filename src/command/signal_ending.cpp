/*
 * Words the error line for a command that a signal ended, given as a negated signal number: -9 is
 * reported as signal 9.
 */
#include "command/signal_ending.hpp"

#include <cstring>

#include "platform/terminal/logging.hpp"

void report_signal_ending(const std::vector<std::string>& argv, int exit_status) {
    if (exit_status >= 0 || argv.empty()) return;
    // Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
    std::string command = argv[0].substr(argv[0].rfind('/') + 1);
    if (argv.size() > 1 && !argv[1].empty() && argv[1][0] != '-') command += " " + argv[1];
    platform::log_error(command + " was ended by signal " + std::to_string(-exit_status) + " (" +
                        strsignal(-exit_status) + ")");
}
