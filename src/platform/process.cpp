#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/file_system.hpp"
#include "platform/interrupt.hpp"
#include "platform/logging.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace platform {
namespace {

constexpr std::size_t kReadChunk = 1 << 20;
// A larger pipe lets a fast writer run longer between our wake-ups.
constexpr int kPipeSize = 1 << 20;
// After the child has ended, a grandchild may still hold its pipes open; stop reading once
// they have been quiet this long instead of waiting for an end-of-file that may never come,
// and after the limit at the latest, in case the grandchild keeps writing.
constexpr int kDrainAfterExitMs = 200;
constexpr auto kDrainLimit = std::chrono::seconds(2);

std::string failure_text(const std::vector<std::string>& argv, int status) {
    if (status < 0) {
        return "Command '" + describe_argv(argv) + "' died with signal " + std::to_string(-status) +
               " (" + strsignal(-status) + ").";
    }
    return "Command '" + describe_argv(argv) + "' returned non-zero exit status " +
           std::to_string(status) + ".";
}

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

Pipe make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create pipe");
    }
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Owns the spawn attributes and file actions for the duration of one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Makes sure no child outlives its run: an unexpected exception kills and reaps it.
class ChildGuard {
  public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    ~ChildGuard() {
        if (!reaped_) {
            kill(pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    pid_t pid() const { return pid_; }
    bool reaped() const { return reaped_; }
    // Non-blocking when `block` is false. Returns true once the child has been reaped.
    bool try_reap(bool block) {
        if (reaped_) return true;
        int status = 0;
        for (;;) {
            const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
            if (r == pid_) break;
            if (r == 0) return false;
            if (errno == EINTR) {
                if (block) continue;
                return false;
            }
            throw std::system_error(errno, std::generic_category(),
                                    "cannot wait for child process");
        }
        reaped_ = true;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return true;
    }
    int exit_status() const { return exit_status_; }

  private:
    pid_t pid_;
    bool reaped_ = false;
    int exit_status_ = 0;
};

// Reads what is available on the non-blocking fd into text; returns false at end-of-file.
bool read_some(int fd, CapturedText& text) {
    for (;;) {
        char* tail = text.reserve_tail(kReadChunk);
        const ssize_t n = read(fd, tail, kReadChunk);
        if (n > 0) {
            text.commit(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        return false;  // a read error ends this stream like end-of-file
    }
}

// Standard error is only ever shown in a failure message: of a flood, keep the start and the
// end, where the causes are, and count what lies between, so memory stays bounded.
class BoundedCapture {
  public:
    // Reads what is available on the non-blocking fd; returns false at end-of-file.
    bool read_some(int fd) {
        for (;;) {
            ssize_t n = 0;
            if (head_.size() < kStderrKeptHead) {
                const std::size_t room = std::min(kReadChunk, kStderrKeptHead - head_.size());
                n = read(fd, head_.reserve_tail(room), room);
                if (n > 0) {
                    head_.commit(static_cast<std::size_t>(n));
                    continue;
                }
            } else {
                if (!scratch_) scratch_ = std::make_unique<char[]>(kReadChunk);
                n = read(fd, scratch_.get(), kReadChunk);
                if (n > 0) {
                    keep_tail(std::string_view(scratch_.get(), static_cast<std::size_t>(n)));
                    continue;
                }
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return true;
            return false;  // a read error ends this stream like end-of-file
        }
    }

    CapturedText finish() {
        trim_tail(kStderrKeptTail);
        CapturedText text = std::move(head_);
        if (left_out_ > 0) {
            text.append("\n[... " + std::to_string(left_out_) +
                        " bytes of standard error left out ...]\n");
        }
        text.append(tail_);
        return text;
    }

  private:
    void keep_tail(std::string_view data) {
        tail_.append(data);
        if (tail_.size() >= 2 * kStderrKeptTail) trim_tail(kStderrKeptTail);  // amortised
    }
    void trim_tail(std::size_t keep) {
        if (tail_.size() <= keep) return;
        left_out_ += tail_.size() - keep;
        tail_.erase(0, tail_.size() - keep);
    }

    CapturedText head_;
    std::string tail_;
    std::size_t left_out_ = 0;
    std::unique_ptr<char[]> scratch_;
};

// Our environment with the overrides in place of the entries they name. The pointers stay
// valid while `overrides` and our environment are unchanged.
std::vector<char*> environment_with(const std::vector<std::string>& overrides) {
    const auto key_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view key = key_of(*entry);
        const bool overridden = std::any_of(overrides.begin(), overrides.end(),
                                            [&](const std::string& o) { return key_of(o) == key; });
        if (!overridden) envp.push_back(*entry);
    }
    for (const auto& entry : overrides) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    return envp;
}

// The operator's Ctrl-C (or a hangup) reached the child through the terminal already; a
// signal sent to our process alone is passed on, as the same signal, once. A third interrupt
// ends a child that ignores the others.
void pass_on_interrupt(pid_t pid, int interrupts_seen) {
    if (interrupts_seen >= 3) {
        kill(pid, SIGKILL);
    } else if (interrupt_came_from_user_process()) {
        kill(pid, interrupt_signal());
    }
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
    // A child that closes its standard input early must not kill us with SIGPIPE.
    static const bool sigpipe_ignored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipe_ignored;
    throw_if_interrupted();
    if (options.working_dir) check_enterable_directory(*options.working_dir);

    Pipe out = make_pipe();
    Pipe err = make_pipe();
    fcntl(out.write_end.get(), F_SETPIPE_SZ, kPipeSize);  // best effort: the limit may be lower
    fcntl(err.write_end.get(), F_SETPIPE_SZ, kPipeSize);
    Pipe in;
    if (options.stdin_text) in = make_pipe();

    SpawnSetup setup;
    if (in.read_end.valid()) posix_spawn_file_actions_adddup2(&setup.actions, in.read_end.get(), 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write_end.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write_end.get(), 2);
    // Descriptors we inherited without close-on-exec stay with us, not with the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (options.working_dir) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir->c_str());
    }
    // We ignore SIGPIPE and may block signals in threads; the child starts with defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    posix_spawnattr_setsigmask(&setup.attr, &empty_mask);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    std::vector<char*> envp;
    if (!options.extra_environment.empty()) envp = environment_with(options.extra_environment);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(),
                                envp.empty() ? environ : envp.data());
    if (rc == ENOENT) throw CommandNotFound(argv[0]);
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start '" + argv[0] + "'");
    ChildGuard child(pid);

    out.write_end.reset();
    err.write_end.reset();
    in.read_end.reset();
    for (const int fd : {out.read_end.get(), err.read_end.get()}) {
        fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));

    std::string_view to_feed = options.stdin_text ? std::string_view(*options.stdin_text) : "";
    if (in.write_end.valid()) {
        fcntl(in.write_end.get(), F_SETFL, O_NONBLOCK);
        if (to_feed.empty()) in.write_end.reset();
    }

    CommandResult result;
    BoundedCapture stderr_capture;
    std::optional<std::chrono::steady_clock::time_point> drain_deadline;
    bool interrupted = false;
    const int interrupts_before = interrupt_count();  // earlier ones were handled by a prompt
    int interrupts_seen = interrupts_before;
    bool out_open = true;
    bool err_open = true;

    while (out_open || err_open || !child.reaped()) {
        pollfd fds[5];
        int count = 0;
        int out_index = -1, err_index = -1, in_index = -1, int_index = -1, pid_index = -1;
        if (out_open) {
            out_index = count;
            fds[count++] = {out.read_end.get(), POLLIN, 0};
        }
        if (err_open) {
            err_index = count;
            fds[count++] = {err.read_end.get(), POLLIN, 0};
        }
        if (in.write_end.valid()) {
            in_index = count;
            fds[count++] = {in.write_end.get(), POLLOUT, 0};
        }
        if (interrupt_fd() >= 0) {
            int_index = count;
            fds[count++] = {interrupt_fd(), POLLIN, 0};
        }
        if (!child.reaped() && pidfd.valid()) {
            pid_index = count;
            fds[count++] = {pidfd.get(), POLLIN, 0};
        }

        int timeout = -1;
        if (child.reaped()) {
            if (!drain_deadline) drain_deadline = std::chrono::steady_clock::now() + kDrainLimit;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *drain_deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;  // a writer left behind: stop listening to it
            timeout = std::min<int>(kDrainAfterExitMs, static_cast<int>(left.count()) + 1);
        } else if (!pidfd.valid() && !out_open && !err_open)
            timeout = 50;  // no pidfd: poll the wait

        const int ready = poll(fds, static_cast<nfds_t>(count), timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll failed");
        }
        if (ready == 0 && child.reaped()) break;  // outputs quiet after the child ended

        if (int_index >= 0 && fds[int_index].revents) {
            char drain[64];
            while (read(interrupt_fd(), drain, sizeof drain) > 0) {
            }
        }
        if (interrupt_pending() && interrupt_count() > interrupts_seen) {
            interrupted = true;
            const int now = interrupt_count();
            if (!child.reaped()) {
                for (int i = interrupts_seen + 1; i <= now; ++i)
                    pass_on_interrupt(pid, i - interrupts_before);
            }
            interrupts_seen = now;
        }
        if (in_index >= 0 && fds[in_index].revents) {
            const ssize_t n = write(in.write_end.get(), to_feed.data(), to_feed.size());
            if (n > 0) to_feed.remove_prefix(static_cast<std::size_t>(n));
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || to_feed.empty())
                in.write_end.reset();
        }
        if (out_index >= 0 && fds[out_index].revents)
            out_open = read_some(out.read_end.get(), result.stdout_text);
        if (err_index >= 0 && fds[err_index].revents)
            err_open = stderr_capture.read_some(err.read_end.get());
        if (pid_index >= 0 && fds[pid_index].revents) child.try_reap(true);
        if (!pidfd.valid() && !child.reaped()) child.try_reap(false);
    }
    in.write_end.reset();
    result.stderr_text = stderr_capture.finish();
    result.exit_status = child.exit_status();
    if (interrupted || interrupt_pending()) throw Interrupted{};
    return result;
}

void report_signal_ending(const std::vector<std::string>& argv, int exit_status) {
    if (exit_status >= 0 || argv.empty()) return;
    std::string command = argv[0].substr(argv[0].rfind('/') + 1);
    if (argv.size() > 1 && !argv[1].empty() && argv[1][0] != '-') command += " " + argv[1];
    log_error(command + " was ended by signal " + std::to_string(-exit_status) + " (" +
              strsignal(-exit_status) + ")");
}

CommandResult run_checked(const std::vector<std::string>& argv, const CommandOptions& options) {
    CommandResult result = run_command(argv, options);
    if (result.exit_status != 0) {
        throw CommandFailed(argv, result.exit_status, std::move(result.stderr_text));
    }
    return result;
}

}  // namespace platform
