#pragma once

#include <poll.h>
#include <signal.h>

#include <array>

namespace platform {

// Thrown at a blocking point when the operator pressed Ctrl-C. Deliberately not derived
// from std::exception: guards that catch std::exception let it pass on to the front end.
struct Interrupted {};

// The signals that interrupt a run.
inline constexpr std::array<int, 4> kInterruptSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Whether the signal was ignored when the program started (nohup's SIGHUP). Such a signal
// stays ignored: no handler, never blocked, and children start with it ignored too. The
// first call reads the dispositions: make it before changing any (start-up does).
bool ignored_at_start(int signal_number);

// kInterruptSignals without those ignored at start: the set that is blocked and handled.
sigset_t interrupt_signal_set();

// The interrupting signals stay blocked in every thread and are let through only inside
// wait_interruptibly(), so an interrupt lands only where the code is ready for it: never
// between a check and the start of a child, never in a thread that cannot act on it.

// Blocks the interrupting signals in the calling thread. Call at start-up before any thread
// exists: threads inherit the mask. Until install_interrupt_handler() a signal that
// arrives stays pending.
void block_interrupts();

// Installs the recording handler for the interrupting signals (and blocks them, as above).
void install_interrupt_handler();

// poll() that lets the interrupting signals in while it waits: returns -1 with errno EINTR when
// one arrived (it is recorded by then). Before install_interrupt_handler() it would let
// them end the process, so call it only after.
int wait_interruptibly(pollfd* fds, nfds_t count, int timeout_ms);

// wait_interruptibly(), a failure other than an interrupt thrown as std::system_error that
// says what was waited for. True when an interrupt cut the wait short.
bool wait_for_events(pollfd* fds, nfds_t count, int timeout_ms, const char* waited_for);

// Records interrupts that arrived while no one waited (they are pending), without waiting.
void take_pending_interrupts();

// True once an interrupt arrived and was not yet consumed by clear_interrupt().
bool interrupt_pending();

// take_pending_interrupts(), then throws Interrupted when an interrupt is pending.
void throw_if_interrupted();

// Forgets a pending interrupt (after a prompt handled Ctrl-C itself).
void clear_interrupt();

struct InterruptEvent {
    int signal = SIGINT;  // SIGINT (Ctrl-C), SIGTERM, SIGHUP or SIGQUIT (Ctrl-\)
    // Sent by a process (kill, si_code SI_USER and the like) to ours, rather than by the
    // kernel on behalf of the terminal to the whole foreground group.
    bool from_process = false;
};

// Number of interrupting signals recorded since start-up; each has an event.
int interrupt_count();

// The index-th interrupt (0-based, index < interrupt_count()). Only the last few are kept:
// older ones read as the oldest kept.
InterruptEvent interrupt_event(int index);

// The signal of the last interrupt: SIGINT (Ctrl-C), SIGTERM, SIGHUP or SIGQUIT.
int interrupt_signal();

// Whether install_interrupt_handler() ran (in any thread).
bool interrupt_handler_installed();

// Whether interrupts land in the calling thread: it installed the handler and is no worker
// of a concurrent run. Only such a thread may wait with them let in.
bool interrupts_land_here();

// Our output went away (a closed terminal, a pipe whose reader ended): the run is interrupted
// as if SIGINT had been sent to us, unless an interrupt already came (a hangup comes with a
// closed terminal), so that it never counts towards the third, which kills. Once per run.
void interrupt_for_lost_output();

// Test hook: behaves as if SIGINT of the given origin had arrived.
void raise_interrupt_for_test(bool from_process);

// Test hook: the next interrupt that arrives is taken as the terminal's, whoever sent it.
void take_next_interrupt_as_terminal_for_test();

}  // namespace platform
