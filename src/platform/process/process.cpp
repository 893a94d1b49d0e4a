#include "platform/process/process.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/process/child_process.hpp"
#include "platform/process/child_registry.hpp"
#include "platform/process/process_group.hpp"
#include "platform/process/session_interrupts.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/signals/interrupt_relay.hpp"
#include "text/strings.hpp"

namespace platform {
namespace {

std::string failure_text(const std::vector<std::string>& argv, int status) {
    if (status < 0) {
        return "Command '" + shell_line(argv) + "' died with signal " + std::to_string(-status) +
               " (" + strsignal(-status) + ").";
    }
    return "Command '" + shell_line(argv) + "' returned non-zero exit status " +
           std::to_string(status) + ".";
}

}  // namespace

CommandFailed::CommandFailed(std::vector<std::string> argv, int exit_status,
                             CapturedText stderr_text)
    : std::runtime_error(failure_text(argv, exit_status)),
      argv_(std::move(argv)),
      exit_status_(exit_status),
      stderr_text_(std::move(stderr_text)) {}

CommandStopped::CommandStopped(const std::vector<std::string>& argv,
                               const std::optional<std::string>& dir, int signal_number)
    : std::runtime_error("'" + shell_line(argv) + "'" + (dir ? " in '" + *dir + "'" : "") +
                         " was stopped (" + strsignal(signal_number) + ") and has been ended") {}

CommandNotFound::CommandNotFound(const std::string& program)
    : std::runtime_error(program.find('/') == std::string::npos
                             ? "Command not found: '" + program + "' is not on PATH"
                             : "Command not found: no such file '" + program + "'") {}

CommandResult run_command(const std::vector<std::string>& argv, const CommandOptions& options) {
    if (argv.empty()) throw std::invalid_argument("empty argument vector");
    // Counted before the check below: an interrupt that comes after it is seen by the child's
    // wait, one before it stops the start.
    SessionInterrupts session;
    // The interrupts stay blocked from here to the wait: one that comes after this check
    // waits there for the child to exist, and is passed on to it.
    throw_if_interrupted();
    InterruptRelay relay;
    ChildProcess child(argv, options);
    // A child in our group is registered with a concurrent run's coordinator, which passes
    // interrupts on to it; one in a session of its own is told by this wait (below), which
    // sees the run's interrupts in every thread. Unregistered before it is reaped, so the
    // coordinator never signals a pid that is no longer ours.
    std::optional<RegisteredChild> registered;
    if (!options.outlives_us) registered.emplace(child.pid(), child.pidfd(), false);
    child.before_reap([&] {
        registered.reset();
        if (!options.outlives_us) return;
        // Once Terraform has ended, its group has no member with a reason to go on (it ends its
        // own plugins): what is left (a provisioner's children after an interrupt, a
        // background job still writing to its output files) ends with it. The leader,
        // unreaped, still holds the group's id, so it can name no one else's group.
        end_group_of_ended_leader(child.pid());
    });
    std::optional<int> said_stopped;
    const auto tell_stop = [&] {
        if (!options.outlives_us || !options.while_stopped) return;
        const std::optional<int> now = child.stopped_now();
        if (now || said_stopped) options.while_stopped(now);
        said_stopped = now;
    };
    int told_interrupts = 0;
    const auto tell_session = [&] {
        if (!options.outlives_us || child.reaped()) return -1;
        for (const int seen = session.count(); told_interrupts < seen;) {
            ++told_interrupts;
            if (options.on_interrupt) {
                options.on_interrupt(told_interrupts, session.first() + told_interrupts);
            }
            // From before our signal on: what it says about the interrupt is shown as it comes.
            if (told_interrupts == 1 && options.follow_after_interrupt) {
                child.follow_output(options.follow_after_interrupt, options.follow_limit_reached);
            }
        }
        return session.act(
            child.pid(),
            [&](std::size_t from) {
                return child.output_holds(from, SessionInterrupts::kAnnouncement);
            },
            [&] { return child.output_size(); }, child.stopped_now().has_value());
    };
    while (!child.done()) {
        ChildProcess::WaitSet set = child.wait_set();
        const int session_wait = tell_session();
        if (session_wait >= 0) {
            set.timeout_ms =
                set.timeout_ms < 0 ? session_wait : std::min(set.timeout_ms, session_wait);
        }
        const int ready = wait_interruptibly(set.fds.data(), set.count, set.timeout_ms);
        if (ready < 0) {
            if (errno != EINTR) {
                throw std::system_error(errno, std::generic_category(),
                                        "cannot wait for '" + argv[0] + "'");
            }
            if (options.outlives_us) {
                tell_session();
                continue;
            }
            // A reaped child's pid is no longer ours to signal.
            relay.relay(
                [&](const InterruptEvent& event) {
                    if (child.reaped()) return;
                    if (!event.from_process) return;  // the terminal told it already
                    // SIGQUIT would make a Go program dump its stacks and quit at once: the
                    // child is asked to end as for SIGTERM.
                    kill(child.pid(), event.signal == SIGQUIT ? SIGTERM : event.signal);
                },
                [&] {
                    if (!child.reaped()) kill(child.pid(), SIGKILL);
                });
            continue;
        }
        child.on_ready(set, ready);
        tell_stop();
    }
    take_pending_interrupts();  // one that came after the last wait still counts
    const bool interrupted = relay.any() || session.any();
    CommandResult result = child.finish(interrupted);
    result.ended_in_group = child.left_in_group();
    result.killed = session.killed();
    if (interrupted) throw CommandInterrupted(std::move(result));
    if (const std::optional<int> stop = child.stopped_by()) {
        throw CommandStopped(argv, options.working_dir, *stop);
    }
    return result;
}

CommandResult run_checked(const std::vector<std::string>& argv, const CommandOptions& options) {
    CommandResult result = run_command(argv, options);
    if (result.exit_status != 0) {
        throw CommandFailed(argv, result.exit_status, std::move(result.stderr_text));
    }
    return result;
}

}  // namespace platform
