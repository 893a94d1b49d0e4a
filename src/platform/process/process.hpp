#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/process/bounded_capture.hpp"
#include "platform/process/captured_text.hpp"
#include "platform/process/output_cut.hpp"
#include "platform/process/output_spool.hpp"
#include "platform/signals/interrupt.hpp"

namespace platform {

struct CommandResult {
    // The exit status; a child ended by a signal gives the negated signal number.
    int exit_status = 0;
    CapturedText stdout_text;  // whole; empty when spooled
    // Standard output kept off the heap, when CommandOptions::spool_stdout asked for it.
    std::shared_ptr<const OutputSpool> stdout_spool;
    CapturedText stderr_text;  // whole up to the bound above
    // For a child that outlives_us: what was left out of the middle of its standard output to
    // keep the file within stdout_kept (empty when nothing was), and that bound.
    OutputGap stdout_gap;
    std::size_t stdout_kept = 0;
    // Whether the bound was the free space's share rather than CommandOptions::stdout_limit.
    bool stdout_kept_for_space = false;
    // For a child that outlives_us: how many processes were still running in its group when
    // it ended, left behind (a background job still writing its output). They were ended.
    std::size_t ended_in_group = 0;
    // For a child that outlives_us: we ended it by force (SIGKILL to its group, the third
    // interrupt), so it could not release what it held.
    bool killed = false;
    // When lines were handed to CommandOptions::follow_after_interrupt as they came: where
    // they stood in stdout_text, which leaves them out (they were shown), and how many.
    std::optional<std::size_t> stdout_followed_at;
    std::size_t stdout_followed_lines = 0;
};

// Thrown by run_command, once the child has ended, when an interrupt arrived while it ran: an
// Interrupted that carries what the child wrote. For a child that outlives_us, its standard
// output is kept as its standard error is (first and last part), never spooled.
class CommandInterrupted : public Interrupted {
  public:
    explicit CommandInterrupted(CommandResult result) : result_(std::move(result)) {}
    const CommandResult& result() const { return result_; }

  private:
    CommandResult result_;
};

struct CommandOptions {
    // Directory the child starts in; the caller's own current directory is never changed.
    std::optional<std::string> working_dir;
    // Fed to the child's standard input, then end-of-file. Absent: standard input is inherited.
    std::optional<std::string> stdin_text;
    // "KEY=VALUE" entries added to the child's environment, replacing a variable of the same
    // name; the process's own environment is left alone.
    std::vector<std::string> extra_environment;
    // Standard output goes to CommandResult::stdout_spool instead of stdout_text: for output
    // that is only passed on, however large.
    bool spool_stdout = false;
    // For a child that holds something it must finish writing (a state lock), so it must be able
    // to outlive us and must never touch the terminal: it starts in a session of its own,
    // without a controlling terminal, out of reach of hangups, of the terminal's signals and
    // of job-control stops (a program of its group that opens /dev/tty fails at once instead
    // of stopping). Its outputs go to unlinked files on disk (output_dir), never to a pipe
    // that breaks when we die; its fed input is written whole before it starts. Interrupts
    // reach it only from us: exactly one SIGINT to its whole group for the first, whatever
    // its source (SessionInterrupts), and SIGKILL to its whole group at the third.
    bool outlives_us = false;
    // Where the output files of a child that outlives_us are made (unlinked at once); our
    // current directory when absent.
    std::optional<std::string> output_dir{};
    // For a child that outlives_us: standard output nobody will look at, never read
    // (stdout_text stays empty).
    bool ignore_stdout = false;
    // For a child that outlives_us: a file of ours that its standard output goes to, written
    // whole and never read here (stdout_text stays empty): for output the caller reads itself,
    // however large (a plan's JSON). -1 for none.
    int stdout_fd = -1;
    // A descriptor of ours the child gets as its descriptor 3 (a lock it must hold for as
    // long as it runs, even if we die); -1 for none.
    int inherited_fd = -1;
    // For a child that outlives_us: the most of its standard output kept on disk, its first
    // and last half; what lies between is left out as it is written (OutputGap). 0: no bound
    // but the one always set, a quarter of the free space of output_dir's file system at the
    // start (free_space_share), so that our files never take the room the state needs.
    // Standard error is kept to a share of that room too.
    std::size_t stdout_limit = 0;
    // Lines of a left-out part worth keeping (a summary line): see OutputGap::kept_lines.
    std::function<bool(std::string_view)> keep_cut_line{};
    // For a child that outlives_us, which is waited for while it is stopped (SIGSTOP, or
    // SIGTSTP from outside): called at each look while it stays stopped, with the signal that
    // stopped it, and once with nothing when it runs again.
    std::function<void(std::optional<int> stopped_by)> while_stopped{};
    // For a child that outlives_us: called in the waiting thread as each interrupt of the run
    // reaches this child's wait (1: the first, which its one SIGINT answers; 2: the second,
    // which changes nothing; 3: the third, which kills its group), with the interrupt's
    // number in the run (the same for every child that it reaches).
    std::function<void(int nth, int of_run)> on_interrupt{};
    // For a child that outlives_us whose standard output is ours to read: from the first
    // interrupt on, called in the waiting thread with the whole lines it adds to its standard
    // output (from the start of the line it was writing then), as they come, up to
    // OutputFollower's bound; follow_limit_reached then once, when more came than that. What
    // was handed over is left out of CommandResult::stdout_text (stdout_followed_at).
    std::function<void(std::string_view lines)> follow_after_interrupt{};
    std::function<void()> follow_limit_reached{};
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

// The child was stopped (SIGSTOP, or SIGTTIN/SIGTTOU for reaching for the terminal) and
// has been ended: a stopped child is never waited on.
class CommandStopped : public std::runtime_error {
  public:
    CommandStopped(const std::vector<std::string>& argv, const std::optional<std::string>& dir,
                   int signal_number);
};

// The program could not be found (on PATH, or at the path given).
class CommandNotFound : public std::runtime_error {
  public:
    explicit CommandNotFound(const std::string& program);
};

// The program exists but could not be started: "cannot start 'prog': <why>", with the
// reason worded as what it is (a missing interpreter, no execute permission, too large an
// environment or argument list, ...). code() holds the error posix_spawnp reported.
class CommandCannotStart : public std::system_error {
  public:
    CommandCannotStart(int error, const std::string& program, const std::string& reason);
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// Starts argv[0] (looked up on PATH unless it holds a '/') without a shell, captures both
// outputs while it runs and waits for it. Blocks until the child has ended. Throws
// CommandNotFound, CommandCannotStart, std::system_error for other failures (the working
// directory included), and CommandInterrupted once the child has ended when an interrupt
// arrived while it ran. Never throws on a non-zero exit status.
// Interrupts: one from the terminal reached a child in our group already and is not repeated;
// one sent to our process alone is passed on to it once; the third ends it (SIGKILL). A
// child that outlives_us gets one SIGINT to its whole group for the first, whatever its
// source, unless it announced that it took that signal itself (SessionInterrupts). Whatever
// is still running in its group when it has ended, interrupted or not, is ended before it is
// reaped (CommandResult::ended_in_group counts it): Terraform ends its own plugins, so nothing
// there has a reason to go on, and a writer left behind would grow its output files without
// end. A stopped child that outlives_us is waited for (while_stopped) and continued by the
// first interrupt before its SIGINT; a stopped child in our group is ended and throws
// CommandStopped. The child is always waited for. SIGPIPE must be ignored by the program (a
// child may stop reading what it is fed). In a thread that registers its children
// (RegisteredChild), the registry's coordinator passes interrupts on to those in our group.
CommandResult run_command(const std::vector<std::string>& argv, const CommandOptions& options = {});

// As run_command, but a non-zero exit status throws CommandFailed.
CommandResult run_checked(const std::vector<std::string>& argv, const CommandOptions& options = {});

}  // namespace platform
