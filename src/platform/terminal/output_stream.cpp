#include "platform/terminal/output_stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/files/unique_fd.hpp"
#include "platform/files/write_all.hpp"
#include "platform/process/output_spool.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/terminal/logging.hpp"

namespace platform {
namespace {

// A full stream is waited for this long at most once the run is being interrupted already,
// and by a thread that takes no interrupts.
constexpr int kPatienceWhenInterruptedMs = 2000;
constexpr int kPatienceOfOtherThreadsMs = 100;

struct StreamState {
    explicit StreamState(int fd) : standard_fd(fd) {}
    int standard_fd;
    std::mutex mutex;  // guards what follows
    dev_t device = 0;
    ino_t inode = 0;
    UniqueFd own;  // our own description of what standard_fd names, when it can stall
    std::atomic<bool> dropped{false};
    int fd() const { return own.valid() ? own.get() : standard_fd; }
};

StreamState g_out(STDOUT_FILENO);
StreamState g_err(STDERR_FILENO);

// A pipe or terminal can stall: it gets a description of its own, non-blocking, so that
// nobody else sharing the inherited one (the shell, a pager) sees its flags change. Files
// never stall for long and keep the inherited description, whose offset they share. Looked
// at on every write, since the descriptor may be made to name something else (tests do).
int writable_fd(StreamState& state) {
    const std::lock_guard lock(state.mutex);
    struct stat about {};
    if (fstat(state.standard_fd, &about) != 0) return state.standard_fd;
    if (about.st_dev == state.device && about.st_ino == state.inode) return state.fd();
    state.device = about.st_dev;
    state.inode = about.st_ino;
    state.own.reset();
    state.dropped.store(false);
    if (S_ISFIFO(about.st_mode) || S_ISCHR(about.st_mode)) {
        const std::string path = "/proc/self/fd/" + std::to_string(state.standard_fd);
        state.own.reset(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
    return state.fd();
}

std::atomic<bool> g_out_lost{false};

StreamState& state_of(Stream stream) {
    return stream == Stream::kOut ? g_out : g_err;
}

// Whether the stream has room again; false: give up on what is left to write.
bool wait_writable(StreamState& state, int fd) {
    pollfd ready{fd, POLLOUT, 0};
    // Before the handler exists an interrupt ends the process: nothing to let in.
    if (!interrupt_handler_installed()) return poll(&ready, 1, -1) != 0;
    if (!interrupts_land_here()) return poll(&ready, 1, kPatienceOfOtherThreadsMs) > 0;
    const bool ending = interrupt_pending();
    const int waited = wait_interruptibly(&ready, 1, ending ? kPatienceWhenInterruptedMs : -1);
    if (waited > 0) return true;
    if (waited < 0 && errno != EINTR) return true;  // let the write say what is wrong
    // An interrupt came (or, once one had come, the reader kept still): the run is ending.
    state.dropped.store(true);
    return false;
}

// A write failed: a stream that went away interrupts the run. Any other failure (a full
// disk, /dev/full) changes nothing of what the run does: the stream is given up with one
// error line on standard error, and the folders' outcomes, the other stream and the report
// stay as they are.
void on_write_error(StreamState& state, int error) {
    if (state.dropped.exchange(true)) return;
    if (error == EPIPE || error == EIO || error == ECONNRESET) {
        interrupt_for_lost_output();
        return;
    }
    if (&state == &g_out) {
        g_out_lost.store(true);
        log_error(std::string("Cannot write to standard output: ") + std::strerror(error) +
                  ". Nothing more is written there; the run goes on.");
    }
}

}  // namespace

bool standard_output_lost() {
    return g_out_lost.load();
}

void write_stream(Stream stream, std::string_view text) {
    StreamState& state = state_of(stream);
    const int fd = writable_fd(state);
    if (state.dropped.load()) return;
    const auto written = write_all(fd, text, [&state, fd] { return wait_writable(state, fd); });
    // EAGAIN: the wait gave up (an interrupt, or the stream was dropped meanwhile).
    if (!written && written.error() != std::errc::resource_unavailable_try_again)
        on_write_error(state, written.error().value());
}

void write_stream(Stream stream, const OutputSpool& spool) {
    StreamState& state = state_of(stream);
    const int fd = writable_fd(state);
    if (state.dropped.load()) return;
    try {
        spool.write_to(fd, [&state, fd] { return wait_writable(state, fd); });
    } catch (const std::system_error& error) {
        on_write_error(state, error.code().value());
    }
}

}  // namespace platform
