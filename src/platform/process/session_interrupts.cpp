#include "platform/process/session_interrupts.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/signals/interrupt.hpp"

namespace platform {
namespace {

constexpr int kInterruptsBeforeEnd = 3;
// Terraform may have announced its own interrupt a moment before ours was recorded.
constexpr std::size_t kLookBack = std::size_t{64} * 1024;
constexpr std::size_t kPiece = std::size_t{64} * 1024;

}  // namespace

SessionInterrupts::SessionInterrupts() : first_(interrupt_count()), seen_(first_) {}

bool SessionInterrupts::any() const {
    return interrupt_count() > first_;
}

int SessionInterrupts::count() const {
    return interrupt_count() - first_;
}

void SessionInterrupts::_send(pid_t leader) {
    // The leader is unreaped, so its pid still names its group.
    kill(-leader, SIGINT);
    decided_ = true;
    deadline_.reset();
}

int SessionInterrupts::act(pid_t leader, const std::function<bool(std::size_t)>& announced,
                           const std::function<std::size_t()>& output_size, bool stopped) {
    for (const int now = interrupt_count(); seen_ < now; ++seen_) {
        const int nth = seen_ - first_ + 1;
        if (nth >= kInterruptsBeforeEnd) {
            kill(-leader, SIGKILL);
            killed_ = true;
            decided_ = true;
            deadline_.reset();
            continue;
        }
        if (stopped && !continued_) {
            // A stopped Terraform takes no signal: continued first, it takes the one SIGINT
            // (or, sent by a process, the signal pending for it) and stops as it should.
            kill(-leader, SIGCONT);
            continued_ = true;
        }
        if (decided_) continue;
        const InterruptEvent event = interrupt_event(seen_);
        if (!event.from_process) {
            // The terminal's: it cannot have reached a process without a terminal.
            if (!(deadline_ && announced(look_from_))) _send(leader);
            decided_ = true;
            deadline_.reset();
            continue;
        }
        if (!deadline_) {
            const std::size_t size = output_size();
            look_from_ = size > kLookBack ? size - kLookBack : 0;
            deadline_ = std::chrono::steady_clock::now() + kAnnouncementWait;
        }
    }
    if (!deadline_) return -1;
    if (announced(look_from_)) {
        decided_ = true;  // it took the signal itself: ours would be its second
        deadline_.reset();
        return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        _send(leader);
        return -1;
    }
    return static_cast<int>(std::min<long long>(left.count(), 50));
}

bool file_holds(int fd, std::size_t from, std::string_view text) {
    std::string window;
    std::size_t offset = from;
    for (;;) {
        const std::size_t kept = window.size();
        window.resize(kept + kPiece);
        const ssize_t n = pread(fd, window.data() + kept, kPiece, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            window.resize(kept);
            continue;
        }
        if (n <= 0) return false;
        window.resize(kept + static_cast<std::size_t>(n));
        offset += static_cast<std::size_t>(n);
        if (window.find(text) != std::string::npos) return true;
        // Keep the end that could be the start of the text.
        if (window.size() >= text.size()) window.erase(0, window.size() - text.size() + 1);
    }
}

}  // namespace platform
