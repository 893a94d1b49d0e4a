#pragma once

#include <signal.h>

namespace platform {

// Thrown at a blocking point when the operator pressed Ctrl-C. Deliberately not derived
// from std::exception: guards that catch std::exception let it pass on to the front end.
struct Interrupted {};

// Installs the handler for SIGINT, SIGTERM and SIGHUP (no SA_RESTART, so blocking calls
// return EINTR) and the self-pipe that wakes a blocked poll at once. Before this call the
// signals keep their default action and end the process.
void install_interrupt_handler();

// True once SIGINT arrived and was not yet consumed by clear_interrupt().
bool interrupt_pending();

// Throws Interrupted when an interrupt is pending.
void throw_if_interrupted();

// Forgets a pending interrupt (after a prompt handled Ctrl-C itself) and drains the pipe.
void clear_interrupt();

// Read end of the self-pipe: readable while an interrupt is pending. -1 before installation.
int interrupt_fd();

// Whether the last SIGINT was sent to our process alone (kill, si_code SI_USER) rather
// than by the terminal to the whole foreground group. Only then is a child forwarded one.
bool interrupt_came_from_user_process();

// The signal that interrupted: SIGINT (Ctrl-C), SIGTERM or SIGHUP.
int interrupt_signal();

// Number of interrupting signals received since installation (a second one escalates).
int interrupt_count();

// Test hook: behaves as if SIGINT of the given origin had arrived.
void raise_interrupt_for_test(bool from_user_process);

}  // namespace platform
