#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/captured_text.hpp"

namespace platform {

// Of a standard error longer than head and tail together, only its first kStderrKeptHead and
// last kStderrKeptTail bytes are kept, joined by a line that counts the bytes left out.
constexpr std::size_t kStderrKeptHead = std::size_t{64} << 20;
constexpr std::size_t kStderrKeptTail = std::size_t{64} << 20;

struct CommandResult {
    // The exit status; a child ended by a signal gives the negated signal number.
    int exit_status = 0;
    CapturedText stdout_text;  // whole
    CapturedText stderr_text;  // whole up to the bound above
};

struct CommandOptions {
    // Directory the child starts in; the caller's own current directory is never changed.
    std::optional<std::string> working_dir;
    // Fed to the child's standard input, then end-of-file. Absent: standard input is inherited.
    std::optional<std::string> stdin_text;
    // "KEY=VALUE" entries added to the child's environment, replacing an entry of the same key.
    std::vector<std::string> extra_environment;
};

// A checked run ended with a non-zero status (or by a signal).
class CommandFailed : public std::runtime_error {
  public:
    CommandFailed(std::vector<std::string> argv, int exit_status, CapturedText stderr_text);
    const std::vector<std::string>& argv() const { return argv_; }
    int exit_status() const { return exit_status_; }
    const CapturedText& stderr_text() const { return stderr_text_; }

  private:
    std::vector<std::string> argv_;
    int exit_status_;
    CapturedText stderr_text_;
};

// The program could not be found (on PATH, or at the path given).
class CommandNotFound : public std::runtime_error {
  public:
    explicit CommandNotFound(const std::string& program);
};

// Starts argv[0] (looked up on PATH unless it holds a '/') without a shell, captures both
// outputs while it runs and waits for it. Blocks until the child has ended. Throws
// CommandNotFound, std::system_error for other start failures (the working directory
// included), and Interrupted after Ctrl-C once the child has ended. Never throws on a
// non-zero exit status.
CommandResult run_command(const std::vector<std::string>& argv, const CommandOptions& options = {});

// As run_command, but a non-zero exit status throws CommandFailed.
CommandResult run_checked(const std::vector<std::string>& argv, const CommandOptions& options = {});

// For a command that a signal ended (exit_status < 0), logs the error line
// "{program} {subcommand} was ended by signal {n} ({name})"; nothing otherwise. Failure
// messages carry the captured standard error, which says nothing about such an end.
void report_signal_ending(const std::vector<std::string>& argv, int exit_status);

// "git pull origin main": the argument vector as one readable line for messages.
std::string describe_argv(const std::vector<std::string>& argv);

}  // namespace platform
