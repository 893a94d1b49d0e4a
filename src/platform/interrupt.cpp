#include "platform/interrupt.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace platform {
namespace {

std::atomic<int> g_count{0};
std::atomic<bool> g_pending{false};
std::atomic<bool> g_from_user{false};
std::atomic<int> g_signal{SIGINT};
int g_pipe[2] = {-1, -1};

void on_sigint(int signal_number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    g_signal.store(signal_number);
    g_from_user.store(info != nullptr && info->si_code == SI_USER);
    g_pending.store(true);
    g_count.fetch_add(1);
    if (g_pipe[1] >= 0) {
        const char byte = 'i';
        [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
    }
    errno = saved_errno;
}

}  // namespace

void install_interrupt_handler() {
    if (g_pipe[0] < 0) {
        if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot create interrupt pipe");
        }
    }
    struct sigaction action {};
    action.sa_sigaction = on_sigint;
    action.sa_flags = SA_SIGINFO;  // no SA_RESTART: blocked calls must come back with EINTR
    sigemptyset(&action.sa_mask);
    // A job cancelled by its runner (SIGTERM) or a closed session (SIGHUP) stops the run the
    // same careful way as Ctrl-C: the child is told and waited for, never left behind.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, signal_number);
    }
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
}

bool interrupt_pending() {
    return g_pending.load();
}

void throw_if_interrupted() {
    if (g_pending.load()) throw Interrupted{};
}

void clear_interrupt() {
    g_pending.store(false);
    if (g_pipe[0] >= 0) {
        char buffer[64];
        while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
    }
}

int interrupt_fd() {
    return g_pipe[0];
}

int interrupt_signal() {
    return g_signal.load();
}

bool interrupt_came_from_user_process() {
    return g_from_user.load();
}

int interrupt_count() {
    return g_count.load();
}

void raise_interrupt_for_test(bool from_user_process) {
    siginfo_t info{};
    info.si_code = from_user_process ? SI_USER : SI_KERNEL;
    on_sigint(SIGINT, &info, nullptr);
}

}  // namespace platform
