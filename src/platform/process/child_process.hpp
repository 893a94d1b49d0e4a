#pragma once

#include <poll.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/unique_fd.hpp"
#include "platform/process/bounded_capture.hpp"
#include "platform/process/output_cut.hpp"
#include "platform/process/output_follow.hpp"
#include "platform/process/process.hpp"

namespace platform {

// One child started by argument vector, its standard output and error on pipes (or, for a
// child that outlives_us, in unlinked files on disk) and its standard input fed or
// inherited. The owner drives it: it waits on wait_set() in its own
// poll (where it may also handle signals), hands what the poll found to on_ready(), and
// takes the outcome with finish() once done(). Destroying a ChildProcess whose child has not
// been reaped kills the child and reaps it, so no child outlives its owner. Holds no global
// state: several may run at once, one per thread.
class ChildProcess {
  public:
    // The descriptors to poll now and how long to wait at most (-1: no bound).
    struct WaitSet {
        std::array<pollfd, 4> fds{};
        nfds_t count = 0;
        int timeout_ms = -1;
        int out = -1, err = -1, in = -1, exit = -1;  // indexes into fds, -1 when absent
    };

    // Starts argv[0] (looked up on PATH unless it holds a '/') with the signal mask and
    // dispositions of a freshly started program. Throws CommandNotFound, CommandCannotStart,
    // or std::system_error (pipes, the working directory). Does not block. The text to feed
    // is not copied: options must outlive the ChildProcess.
    ChildProcess(const std::vector<std::string>& argv, const CommandOptions& options);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // A descriptor that names this child alone (-1 when the kernel offers none).
    int pidfd() const { return pidfd_.get(); }
    // Whether the child has ended and been waited for; its pid is then no longer ours.
    bool reaped() const { return reaped_; }
    // Called once the child has ended, just before it is reaped: its pid (and, for a child
    // that outlives_us, its group's id) is still ours there.
    void before_reap(std::function<void()> hook) { before_reap_ = std::move(hook); }
    // The signal that stopped a child in our group, which was then ended: such a child is
    // never waited on.
    std::optional<int> stopped_by() const { return stopped_by_; }
    // The signal that has stopped a child that outlives_us, while it stays stopped: it holds
    // its state lock, so it is waited for until it is continued, never ended.
    std::optional<int> stopped_now() const { return stopped_now_; }
    // For a child that outlives_us, once reaped: how many members its group still had
    // running (they were ended before it was reaped).
    std::size_t left_in_group() const { return left_in_group_; }
    // For a child that outlives_us: how much it has written to standard output, and whether
    // that output from byte `from` on holds `text`.
    std::size_t output_size() const;
    bool output_holds(std::size_t from, std::string_view text) const;
    // For a child that outlives_us: from now on, hands the whole lines its standard output
    // gains to `lines` as they come (see CommandOptions::follow_after_interrupt). Once only.
    void follow_output(std::function<void(std::string_view)> lines, std::function<void()> at_limit);
    // Whether the child has ended and its outputs are read to their end (or quiet long after).
    bool done() const;

    WaitSet wait_set();
    // ready: what the poll over wait_set() returned (0 when it timed out). Reads, writes,
    // reaps; does not block.
    void on_ready(const WaitSet& set, int ready);

    // The exit status and both outputs; only once done(). With bounded_stdout, standard output
    // is kept as standard error is, its first and last part (what an interrupted step wrote,
    // shown whole-ish rather than passed on).
    CommandResult finish(bool bounded_stdout = false);

  private:
    void _reap(bool block);
    void _end_stopped(int signal_number);
    void _feed();
    void _set_bounds(const std::string& dir, const CommandOptions& options);
    void _tend_files();
    void _bound_stderr_file(std::size_t size);
    void _follow();
    void _read_followed(std::size_t out_size, CommandResult& result);

    std::string_view to_feed_;
    UniqueFd out_, err_, in_, pidfd_;
    // A child that outlives_us writes into these anonymous files instead of pipes.
    UniqueFd out_file_, err_file_;
    std::size_t err_file_freed_to_ = 0;
    std::size_t err_head_ = kStderrKeptHead;
    std::size_t err_tail_ = kStderrKeptTail;
    std::optional<OutputCutter> out_cutter_;
    std::optional<OutputFollower> follower_;
    bool kept_for_space_ = false;
    SpaceReservation reservation_;
    std::size_t out_seen_ = 0, err_seen_ = 0;
    bool files_growing_ = false;
    std::optional<int> stopped_now_;
    std::size_t left_in_group_ = 0;
    bool spool_wanted_ = false;  // standard output handed back as a spool (spool_stdout)
    bool ignore_stdout_ = false;
    bool own_session_ = false;
    std::function<void()> before_reap_;
    std::optional<int> stopped_by_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    bool stopped_listening_ = false;
    int exit_status_ = 0;
    CapturedText stdout_text_;
    std::shared_ptr<OutputSpool> stdout_spool_;  // instead of stdout_text_, when asked for
    BoundedCapture stderr_capture_;
    std::optional<std::chrono::steady_clock::time_point> drain_deadline_;
};

}  // namespace platform
