#include "platform/signals/interrupt.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

#include "platform/signals/worker_scope.hpp"

namespace platform {
namespace {

constexpr int kKeptEvents = 16;

// Written by the handler only, which runs inside wait_interruptibly() or is replaced by
// take_pending_interrupts(); atomics because the ticker thread reads the pending flag.
std::atomic<int> g_reserved{0};
std::atomic<int> g_count{0};
std::atomic<bool> g_pending{false};
std::array<std::atomic<int>, kKeptEvents> g_events{};  // signal * 2 + from_process
std::atomic<bool> g_next_from_terminal{false};
std::atomic<bool> g_output_lost{false};
thread_local bool t_handler_installed = false;
std::atomic<bool> g_handler_installed{false};
// A worker of a concurrent run leaves the interrupts to its coordinator: its waits keep them
// blocked and its checks leave pending ones alone. It still sees interrupt_pending().
bool watched_elsewhere() {
    return worker_context().children != nullptr;
}

// The signals ignored when we started (nohup's SIGHUP; SIGINT and SIGQUIT for a background
// job of a shell without job control), read once, before we change any disposition.
struct StartDispositions {
    sigset_t ignored{};
    StartDispositions() {
        sigemptyset(&ignored);
        const auto note = [this](int signal_number) {
            struct sigaction current {};
            if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
                sigaddset(&ignored, signal_number);
        };
        for (const int signal_number : kInterruptSignals) note(signal_number);
        note(SIGPIPE);  // children start with it at its default unless it was ignored
    }
};

const StartDispositions& start_dispositions() {
    static const StartDispositions dispositions;
    return dispositions;
}

void record(int signal_number, const siginfo_t* info) {
    // Codes of zero and below are sent by a process; positive ones by the kernel.
    const bool from_process =
        info != nullptr && info->si_code <= 0 && !g_next_from_terminal.exchange(false);
    const int slot = g_reserved.fetch_add(1) % kKeptEvents;
    g_events[static_cast<std::size_t>(slot)].store(signal_number * 2 + (from_process ? 1 : 0));
    g_pending.store(true);
    g_count.fetch_add(1);
}

void on_interrupt(int signal_number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    record(signal_number, info);
    errno = saved_errno;
}

}  // namespace

bool ignored_at_start(int signal_number) {
    return sigismember(&start_dispositions().ignored, signal_number) == 1;
}

sigset_t interrupt_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    // A job cancelled by its runner (SIGTERM), a closed session (SIGHUP) or Ctrl-\ (SIGQUIT)
    // stops the run the same careful way as Ctrl-C: the child is told and waited for, never
    // left behind, and what the run made (a saved plan) is removed. One ignored when we
    // started stays ignored: it is neither caught nor blocked (a blocked signal is kept
    // pending even when ignored, and would be taken as an interrupt).
    for (const int signal_number : kInterruptSignals) {
        if (!ignored_at_start(signal_number)) sigaddset(&set, signal_number);
    }
    return set;
}

void block_interrupts() {
    const sigset_t set = interrupt_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void install_interrupt_handler() {
    block_interrupts();
    struct sigaction action {};
    action.sa_sigaction = on_interrupt;
    action.sa_flags = SA_SIGINFO;  // no SA_RESTART: the wait must come back with EINTR
    action.sa_mask = interrupt_signal_set();
    for (const int signal_number : kInterruptSignals) {
        if (!ignored_at_start(signal_number)) sigaction(signal_number, &action, nullptr);
    }
    t_handler_installed = true;
    g_handler_installed.store(true);
}

bool interrupt_handler_installed() {
    return g_handler_installed.load();
}

bool interrupts_land_here() {
    return t_handler_installed && !watched_elsewhere();
}

void interrupt_for_lost_output() {
    if (g_output_lost.exchange(true)) return;
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const sigset_t interrupts = interrupt_signal_set();
    for (const int signal_number : kInterruptSignals) {
        if (sigismember(&pending, signal_number) && sigismember(&interrupts, signal_number)) return;
    }
    if (g_count.load() > 0) return;
    // A signal, not a flag: the thread that waits on the children wakes and passes it on.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (!ignored_at_start(signal_number)) {
            kill(getpid(), signal_number);
            return;
        }
    }
    record(SIGINT, nullptr);  // every one is ignored: the next check sees it
}

int wait_interruptibly(pollfd* fds, nfds_t count, int timeout_ms) {
    if (watched_elsewhere()) return poll(fds, count, timeout_ms);
    // This thread's own mask with the interrupts let through.
    sigset_t open;
    pthread_sigmask(SIG_BLOCK, nullptr, &open);
    for (const int signal_number : kInterruptSignals) {
        if (!ignored_at_start(signal_number)) sigdelset(&open, signal_number);
    }
    timespec timeout{};
    if (timeout_ms >= 0) {
        timeout.tv_sec = timeout_ms / 1000;
        timeout.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
    }
    return ppoll(fds, count, timeout_ms >= 0 ? &timeout : nullptr, &open);
}

bool wait_for_events(pollfd* fds, nfds_t count, int timeout_ms, const char* waited_for) {
    if (wait_interruptibly(fds, count, timeout_ms) >= 0) return false;
    if (errno == EINTR) return true;
    throw std::system_error(errno, std::generic_category(),
                            std::string("cannot wait for ") + waited_for);
}

void take_pending_interrupts() {
    // Taking one here would hide it from the thread that acts on it.
    if (watched_elsewhere()) return;
    const sigset_t set = interrupt_signal_set();
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    // Cheap test first: this runs once per entry in long walks.
    if (std::none_of(kInterruptSignals.begin(), kInterruptSignals.end(),
                     [&](int signal_number) { return sigismember(&pending, signal_number); }))
        return;
    const timespec no_wait{};
    siginfo_t info{};
    int signal_number = 0;
    while ((signal_number = sigtimedwait(&set, &info, &no_wait)) > 0) record(signal_number, &info);
}

bool interrupt_pending() {
    return g_pending.load();
}

void throw_if_interrupted() {
    take_pending_interrupts();
    if (g_pending.load()) throw Interrupted{};
}

void clear_interrupt() {
    take_pending_interrupts();
    g_pending.store(false);
}

int interrupt_count() {
    return g_count.load();
}

InterruptEvent interrupt_event(int index) {
    index = std::max(index, g_count.load() - kKeptEvents);
    const int code = g_events[static_cast<std::size_t>(index % kKeptEvents)].load();
    return {code / 2, (code % 2) != 0};
}

int interrupt_signal() {
    const int count = g_count.load();
    return count > 0 ? interrupt_event(count - 1).signal : SIGINT;
}

void raise_interrupt_for_test(bool from_process) {
    siginfo_t info{};
    info.si_code = from_process ? SI_USER : SI_KERNEL;
    record(SIGINT, &info);
}

void take_next_interrupt_as_terminal_for_test() {
    g_next_from_terminal.store(true);
}

}  // namespace platform
