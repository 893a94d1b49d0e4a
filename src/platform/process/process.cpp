#include "platform/process/process.hpp"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/process/child_process.hpp"
#include "platform/process/child_registry.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/signals/interrupt_relay.hpp"

namespace platform {
namespace {

std::string failure_text(const std::vector<std::string>& argv, int status) {
    if (status < 0) {
        return "Command '" + describe_argv(argv) + "' died with signal " + std::to_string(-status) +
               " (" + strsignal(-status) + ").";
    }
    return "Command '" + describe_argv(argv) + "' returned non-zero exit status " +
           std::to_string(status) + ".";
}

}  // namespace

CommandFailed::CommandFailed(std::vector<std::string> argv, int exit_status,
                             CapturedText stderr_text)
    : std::runtime_error(failure_text(argv, exit_status)),
      argv_(std::move(argv)),
      exit_status_(exit_status),
      stderr_text_(std::move(stderr_text)) {}

CommandNotFound::CommandNotFound(const std::string& program)
    : std::runtime_error(program.find('/') == std::string::npos
                             ? "Command not found: '" + program + "' is not on PATH"
                             : "Command not found: no such file '" + program + "'") {}

std::string describe_argv(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) {
        if (!line.empty()) line += ' ';
        const bool plain = !arg.empty() && arg.find_first_of(" \t\n'\"\\$`") == std::string::npos;
        if (plain) {
            line += arg;
        } else {
            line += '\'';
            for (char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
            line += '\'';
        }
    }
    return line;
}

CommandResult run_command(const std::vector<std::string>& argv, const CommandOptions& options) {
    if (argv.empty()) throw std::invalid_argument("empty argument vector");
    // The interrupts stay blocked from here to the wait: one that comes after this check
    // waits there for the child to exist, and is passed on to it.
    throw_if_interrupted();
    InterruptRelay relay;
    ChildProcess child(argv, options);
    // In a concurrent run the coordinator passes interrupts on; this thread's wait does not.
    const RegisteredChild registered(child.pid(), child.pidfd(), options.outlives_us);
    bool sigint_sent = false;
    while (!child.done()) {
        ChildProcess::WaitSet set = child.wait_set();
        const int ready = wait_interruptibly(set.fds.data(), set.count, set.timeout_ms);
        if (ready < 0) {
            if (errno != EINTR) {
                throw std::system_error(errno, std::generic_category(),
                                        "cannot wait for '" + argv[0] + "'");
            }
            // A reaped child's pid is no longer ours to signal.
            relay.relay(
                [&](const InterruptEvent& event) {
                    if (child.reaped()) return;
                    if (options.outlives_us) {
                        // Out of the terminal's reach: only we tell it, and only once.
                        if (!sigint_sent) kill(child.pid(), SIGINT);
                        sigint_sent = true;
                        return;
                    }
                    if (!event.from_process) return;  // the terminal told it already
                    // SIGQUIT would make a Go program such as Terraform dump its stacks and
                    // quit at once, state lock held: the child is asked to end as for SIGTERM.
                    kill(child.pid(), event.signal == SIGQUIT ? SIGTERM : event.signal);
                },
                [&] {
                    if (child.reaped()) return;
                    // Its own group holds what it started (provisioners): all of it ends.
                    if (options.outlives_us) kill(-child.pid(), SIGKILL);
                    kill(child.pid(), SIGKILL);
                });
            continue;
        }
        child.on_ready(set, ready);
    }
    take_pending_interrupts();  // one that came after the last wait still counts
    CommandResult result = child.finish();
    if (relay.any()) throw Interrupted{};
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
