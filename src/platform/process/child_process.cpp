#include "platform/process/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/files/file_system.hpp"
#include "platform/files/write_all.hpp"
#include "platform/process/process_group.hpp"
#include "platform/process/session_interrupts.hpp"
#include "platform/process/spawn_failure.hpp"
#include "platform/signals/interrupt.hpp"

extern char** environ;

namespace platform {
namespace {

// A larger pipe lets a fast writer run longer between our wake-ups.
constexpr int kPipeSize = 1 << 20;
// After the child has ended, a grandchild may still hold its pipes open; stop reading once
// they have been quiet this long instead of waiting for an end-of-file that may never come,
// and after the limit at the latest, in case the grandchild keeps writing.
constexpr int kDrainAfterExitMs = 200;
constexpr auto kDrainLimit = std::chrono::seconds(2);
// Without a pidfd (kernels before 5.3) the child's end is polled at this pace.
constexpr int kReapPollMs = 50;
// How often the output files of a child that outlives_us are looked at, so that a flood's
// middle is given back before it takes the room the state needs: often while they grow.
constexpr int kQuietFilesMs = 100;
constexpr int kGrowingFilesMs = 5;
constexpr std::size_t kPage = 4096;
// How often a running child is looked at for having been stopped.
constexpr int kStopCheckMs = 250;
// Standard error never keeps less than this, however little room there is.
// How long what a child left in its group may take to end once killed.
constexpr auto kGroupEndWait = std::chrono::milliseconds(2000);
constexpr std::size_t kSmallestStderrKept = std::size_t{64} << 10;

// A file on disk, unlinked from the start, that the child's output goes to: it never breaks,
// whatever becomes of us, and lives in the page cache, which the kernel can write out, not
// in memory that only we can give back. O_TMPFILE where the file system offers it, else a
// file made with a name nobody can guess and unlinked at once.
UniqueFd make_output_file(const std::string& dir) {
    UniqueFd file(open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file.valid()) return file;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot create an output file in '" + dir + "'");
    }
    std::string pattern = join_path(dir, ".tfrunner-output-XXXXXX");
    file.reset(mkostemp(pattern.data(), O_CLOEXEC));
    if (!file.valid()) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot create an output file in '" + dir + "'");
    }
    unlink(pattern.c_str());
    return file;
}

// A small memory file for a short fed input ("yes" and a line feed).
UniqueFd make_input_file() {
    UniqueFd file(memfd_create("tfrunner-input", MFD_CLOEXEC));
    if (!file.valid()) {
        throw std::system_error(errno, std::generic_category(), "cannot create an input file");
    }
    return file;
}

std::size_t file_size(int fd) {
    struct stat about {};
    if (fstat(fd, &about) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot read output");
    }
    return static_cast<std::size_t>(about.st_size);
}

// The input written whole into an anonymous file, read from its start.
UniqueFd input_file(std::string_view text) {
    UniqueFd file = make_input_file();
    if (const auto written = write_all(file.get(), text); !written)
        throw std::system_error(written.error(), "cannot write input");
    lseek(file.get(), 0, SEEK_SET);
    return file;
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

void set_non_blocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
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

// We block the interrupts and ignore SIGPIPE; the child starts as any program would, with
// nothing blocked and those signals at their default action (handlers reset by exec anyway),
// but for those ignored when we started (nohup): they stay ignored in every child too.
void start_like_a_fresh_program(posix_spawnattr_t& attr, short more_flags) {
    sigset_t defaults = interrupt_signal_set();
    if (!ignored_at_start(SIGPIPE)) sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t nothing_blocked;
    sigemptyset(&nothing_blocked);
    posix_spawnattr_setsigmask(&attr, &nothing_blocked);
    posix_spawnattr_setflags(
        &attr, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | more_flags));
}

// Our environment with the overrides laid over it ("KEY=VALUE" replaces KEY).
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
    const auto key_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view key = key_of(*entry);
        const bool overridden = std::any_of(overrides.begin(), overrides.end(),
                                            [&](const auto& o) { return key_of(o) == key; });
        if (!overridden) entries.emplace_back(*entry);
    }
    entries.insert(entries.end(), overrides.begin(), overrides.end());
    return entries;
}

std::vector<char*> pointers_to(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const auto& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const CommandOptions& options) {
    if (argv.empty()) throw std::invalid_argument("empty argument vector");
    // posix_spawnp reports a failed chdir as ENOENT, like a missing program: check first.
    if (options.working_dir) check_enterable_directory(*options.working_dir);

    Pipe out, err, in;
    UniqueFd in_file;
    spool_wanted_ = options.spool_stdout;
    ignore_stdout_ = options.ignore_stdout;
    own_session_ = options.outlives_us;
    if (options.outlives_us) {
        const std::string dir = options.output_dir.value_or(".");
        _set_bounds(dir, options);
        become_subreaper();
        if (options.stdout_fd >= 0) {
            out_file_.reset(fcntl(options.stdout_fd, F_DUPFD_CLOEXEC, 0));
            if (!out_file_.valid())
                fail(errno, "cannot hand a file to a child as its standard output");
            ignore_stdout_ = true;  // the caller reads it
        } else {
            out_file_ = make_output_file(dir);
        }
        err_file_ = make_output_file(dir);
        if (options.stdin_text) in_file = input_file(*options.stdin_text);
    } else {
        out = make_pipe();
        err = make_pipe();
        fcntl(out.write_end.get(), F_SETPIPE_SZ, kPipeSize);  // best effort: may be lower
        fcntl(err.write_end.get(), F_SETPIPE_SZ, kPipeSize);
        if (options.stdin_text) in = make_pipe();
        // Made before the child exists: a failure past the start would leave it behind.
        if (options.spool_stdout) stdout_spool_ = std::make_shared<OutputSpool>();
    }
    const int child_in = in_file.valid() ? in_file.get() : in.read_end.get();
    const int child_out = out_file_.valid() ? out_file_.get() : out.write_end.get();
    const int child_err = err_file_.valid() ? err_file_.get() : err.write_end.get();

    SpawnSetup setup;
    if (child_in >= 0) posix_spawn_file_actions_adddup2(&setup.actions, child_in, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, child_out, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, child_err, 2);
    // Descriptors we inherited without close-on-exec stay with us, not with the child; the
    // one it is meant to hold becomes its descriptor 3 (dup2 onto itself clears
    // close-on-exec).
    if (options.inherited_fd >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions, options.inherited_fd, 3);
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, 4);
    } else {
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    }
    if (options.working_dir) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir->c_str());
    }
    // A session of its own, led by the child (its pid names its group): no controlling
    // terminal, so no hangup, terminal signal or job-control stop can reach it.
    start_like_a_fresh_program(setup.attr, options.outlives_us ? POSIX_SPAWN_SETSID : 0);

    std::vector<char*> args = pointers_to(argv);
    std::vector<std::string> own_environment;
    std::vector<char*> env_pointers;
    char** envp = environ;
    if (!options.extra_environment.empty()) {
        own_environment = environment_with(options.extra_environment);
        env_pointers = pointers_to(own_environment);
        envp = env_pointers.data();
    }

    const int rc = posix_spawnp(&pid_, args[0], &setup.actions, &setup.attr, args.data(), envp);
    if (rc != 0) throw_start_failure(rc, argv, options, envp);

    pidfd_.reset(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
    if (options.outlives_us) return;
    out_ = std::move(out.read_end);
    err_ = std::move(err.read_end);
    set_non_blocking(out_.get());
    set_non_blocking(err_.get());
    if (options.stdin_text && !options.stdin_text->empty()) {
        in_ = std::move(in.write_end);
        set_non_blocking(in_.get());
        to_feed_ = *options.stdin_text;
    }
    // The child's ends of the pipes close here; an empty text is end-of-file at once.
}

void ChildProcess::_set_bounds(const std::string& dir, const CommandOptions& options) {
    // Our files share the file system of the working directory with the clone and every local
    // state: together they never take more than a quarter of its free space.
    std::size_t out_limit = options.stdout_limit;
    std::size_t err_kept = kStderrKeptHead + kStderrKeptTail;
    if (const std::optional<std::size_t> share = free_space_share(dir)) {
        err_kept = std::clamp(*share / 8, kSmallestStderrKept, err_kept);
        const std::size_t out_share = *share > err_kept ? *share - err_kept : 0;
        if (out_limit == 0 || out_share < out_limit) {
            out_limit = out_share;
            kept_for_space_ = true;
        }
    }
    err_head_ = err_kept / 2;
    err_tail_ = err_kept - err_head_;
    // A file the caller hands over is the caller's to read whole.
    if ((out_limit > 0 || kept_for_space_) && options.stdout_fd < 0) {
        out_cutter_.emplace(out_limit, options.ignore_stdout ? nullptr : options.keep_cut_line);
    }
    reservation_ = SpaceReservation((out_cutter_ ? out_cutter_->limit() : 0) + err_kept);
}

ChildProcess::~ChildProcess() {
    if (reaped_ || pid_ <= 0) return;
    if (own_session_) kill(-pid_, SIGKILL);  // its own group, with what it started
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

bool ChildProcess::done() const {
    return reaped_ && (stopped_listening_ || (!out_.valid() && !err_.valid()));
}

ChildProcess::WaitSet ChildProcess::wait_set() {
    WaitSet set;
    const auto add = [&set](int fd, short events) {
        set.fds[set.count] = {fd, events, 0};
        return static_cast<int>(set.count++);
    };
    if (out_.valid()) set.out = add(out_.get(), POLLIN);
    if (err_.valid()) set.err = add(err_.get(), POLLIN);
    if (in_.valid()) set.in = add(in_.get(), POLLOUT);
    if (!reaped_ && pidfd_.valid()) set.exit = add(pidfd_.get(), POLLIN);

    if (reaped_) {
        if (!drain_deadline_) drain_deadline_ = std::chrono::steady_clock::now() + kDrainLimit;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *drain_deadline_ - std::chrono::steady_clock::now());
        set.timeout_ms = std::clamp<int>(static_cast<int>(left.count()) + 1, 0, kDrainAfterExitMs);
    } else if (!pidfd_.valid()) {
        set.timeout_ms = kReapPollMs;
    } else {
        set.timeout_ms = kStopCheckMs;  // a stop wakes no pidfd: look now and then
    }
    if (err_file_.valid() && !reaped_) {
        const int look = files_growing_ ? kGrowingFilesMs : kQuietFilesMs;
        set.timeout_ms = set.timeout_ms < 0 ? look : std::min(set.timeout_ms, look);
    }
    return set;
}

void ChildProcess::on_ready(const WaitSet& set, int ready) {
    if (ready == 0 && reaped_) {
        stopped_listening_ = true;  // outputs quiet, or a writer left behind: stop listening
        return;
    }
    const auto fired = [&set](int index) { return index >= 0 && set.fds[index].revents != 0; };
    if (fired(set.in)) _feed();
    if (fired(set.out)) {
        const bool open = stdout_spool_ ? stdout_spool_->fill_from(out_.get())
                                        : read_available(out_.get(), stdout_text_);
        if (!open) out_.reset();
    }
    if (fired(set.err) && !stderr_capture_.read_available(err_.get())) err_.reset();
    if (fired(set.exit)) _reap(true);
    if (!reaped_) _reap(false);  // ended without a pidfd, or stopped
    if (err_file_.valid()) _tend_files();
    _follow();
}

void ChildProcess::follow_output(std::function<void(std::string_view)> lines,
                                 std::function<void()> at_limit) {
    if (follower_ || !out_file_.valid() || ignore_stdout_) return;
    const std::size_t from =
        OutputFollower::line_start(out_file_.get(), file_size(out_file_.get()));
    follower_.emplace(from, std::move(lines), std::move(at_limit));
    _follow();
}

void ChildProcess::_follow() {
    if (!follower_ || follower_->stopped()) return;
    std::size_t readable = file_size(out_file_.get());
    // What the cutter left out is no longer there to read: the following ends where it starts.
    if (const auto left_out = out_cutter_ ? out_cutter_->left_out() : std::nullopt;
        left_out && left_out->second > follower_->to()) {
        if (follower_->to() >= left_out->first) {
            follower_->stop();
            return;
        }
        readable = std::min(readable, left_out->first);
    }
    follower_->look(out_file_.get(), readable);
}

void ChildProcess::_read_followed(std::size_t out_size, CommandResult& result) {
    // Both sides of what was shown as it came, each bounded as an interrupted step's output is,
    // the part left out on disk as its line (once).
    const std::size_t head = kStderrKeptHead / 2;
    const std::size_t tail = kStderrKeptTail / 2;
    const OutputGap& gap = result.stdout_gap;
    bool gap_shown = false;
    const auto append_kept = [&](std::size_t from, std::size_t to) {
        const std::size_t gap_begin = std::clamp(gap.begin, from, to);
        const std::size_t gap_end = std::clamp(gap.end, from, to);
        if (gap.empty() || gap_end <= gap_begin) {
            append_bounded(out_file_.get(), from, to, result.stdout_text, head, tail);
            return;
        }
        append_bounded(out_file_.get(), from, gap_begin, result.stdout_text, head, tail);
        if (!gap_shown) result.stdout_text.append(gap_line(gap));
        gap_shown = true;
        append_bounded(out_file_.get(), gap_end, to, result.stdout_text, head, tail);
    };
    append_kept(0, follower_->from());
    result.stdout_followed_at = result.stdout_text.size();
    result.stdout_followed_lines = follower_->lines();
    append_kept(follower_->to(), out_size);
}

void ChildProcess::_tend_files() {
    const std::size_t out_size = file_size(out_file_.get());
    const std::size_t err_size = file_size(err_file_.get());
    files_growing_ = out_size != out_seen_ || err_size != err_seen_;
    out_seen_ = out_size;
    err_seen_ = err_size;
    if (out_cutter_) out_cutter_->tend(out_file_.get(), out_size);
    _bound_stderr_file(err_size);
}

void ChildProcess::_bound_stderr_file(std::size_t size) {
    // Only the first and last part are ever read (read_bounded): the pages between them are
    // given back as the child writes, so a flood holds no more memory than a pipe's reader.
    if (size <= err_head_ + err_tail_) return;
    const std::size_t from = std::max(err_file_freed_to_, err_head_);
    const std::size_t to = (size - err_tail_) / kPage * kPage;
    if (to <= from) return;
    if (fallocate(err_file_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                  static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0) {
        err_file_freed_to_ = to;
    }
}

void ChildProcess::_feed() {
    const ssize_t n = write(in_.get(), to_feed_.data(), to_feed_.size());
    if (n > 0) to_feed_.remove_prefix(static_cast<std::size_t>(n));
    // A child that stops reading (EPIPE) gets no more; SIGPIPE is ignored by the program.
    if ((n < 0 && errno != EAGAIN && errno != EINTR) || to_feed_.empty()) in_.reset();
}

void ChildProcess::_reap(bool block) {
    if (reaped_) return;
    // Looked at without reaping first: a stopped child is ended, not waited on, and one that
    // ended stays a zombie until before_reap_ has run, so its pid is still ours there.
    siginfo_t info{};
    const int flags = WEXITED | WSTOPPED | WNOWAIT | (block ? 0 : WNOHANG);
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, flags) != 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "cannot wait for child process");
    }
    if (info.si_pid == 0) {
        stopped_now_.reset();  // running, or continued
        return;
    }
    if (info.si_code == CLD_STOPPED && own_session_) {
        // Terraform holds its state lock: a stopped one is waited for until it is continued
        // (an interrupt continues it first), never killed. Reported while it lasts.
        stopped_now_ = info.si_status;
        return;
    }
    stopped_now_.reset();
    if (info.si_code == CLD_STOPPED) {
        _end_stopped(info.si_status);
        if (!block) return;
        // Ended by SIGKILL just now: wait for that end.
        while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(),
                                    "cannot wait for child process");
        }
    }
    if (before_reap_) before_reap_();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "cannot wait for child process");
    }
    reaped_ = true;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (own_session_) {
        // Ended by before_reap_ (end_group_of_ended_leader) while the leader held the group's
        // id: what it left became ours, and is collected here.
        left_in_group_ = collect_ended_group(pid_, kGroupEndWait);
    }
    in_.reset();  // nobody is left to read it
}

void ChildProcess::_end_stopped(int signal_number) {
    if (stopped_by_) return;
    stopped_by_ = signal_number;
    kill(pid_, SIGKILL);  // ends a stopped process too
}

std::size_t ChildProcess::output_size() const {
    return out_file_.valid() ? file_size(out_file_.get()) : 0;
}

bool ChildProcess::output_holds(std::size_t from, std::string_view text) const {
    return out_file_.valid() && file_holds(out_file_.get(), from, text);
}

CommandResult ChildProcess::finish(bool bounded_stdout) {
    CommandResult result;
    result.exit_status = exit_status_;
    if (out_file_.valid()) {
        if (bounded_stdout) _follow();  // what it wrote last, before it ended
        // The sizes now are what the step wrote: nothing beyond them is ever read, whatever a
        // writer left behind adds.
        const std::size_t out_size = file_size(out_file_.get());
        if (out_cutter_) {
            result.stdout_gap = out_cutter_->finish(out_file_.get(), out_size);
            result.stdout_kept = out_cutter_->limit();
            result.stdout_kept_for_space = kept_for_space_;
        }
        if (follower_ && bounded_stdout && !ignore_stdout_) {
            _read_followed(out_size, result);
        } else if (ignore_stdout_) {
            out_file_.reset();
        } else if (spool_wanted_ && !bounded_stdout) {
            result.stdout_spool =
                std::make_shared<OutputSpool>(std::move(out_file_), out_size, result.stdout_gap);
        } else if (!result.stdout_gap.empty()) {
            const OutputSpool kept(std::move(out_file_), out_size, result.stdout_gap);
            kept.for_each_piece([&](std::string_view piece) { result.stdout_text.append(piece); });
        } else if (bounded_stdout) {
            result.stdout_text = read_bounded(out_file_.get(), out_size);
        } else {
            result.stdout_text = read_whole(out_file_.get(), out_size);
        }
        result.stderr_text =
            read_bounded(err_file_.get(), file_size(err_file_.get()), err_head_, err_tail_);
        return result;
    }
    result.stdout_text = std::move(stdout_text_);
    result.stdout_spool = std::move(stdout_spool_);
    result.stderr_text = stderr_capture_.finish();
    return result;
}

}  // namespace platform
