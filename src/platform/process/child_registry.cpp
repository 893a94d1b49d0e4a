#include "platform/process/child_registry.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/signals/worker_scope.hpp"

namespace platform {

void ChildRegistry::send(pid_t pid, const Child& child, int signal_number) {
    if (child.pidfd >= 0) {
        syscall(SYS_pidfd_send_signal, child.pidfd, signal_number, nullptr, 0);
    } else {
        kill(pid, signal_number);  // still unreaped while registered, so the pid is its own
    }
}

void ChildRegistry::_interrupt_if_due(pid_t pid, Child& child) {
    if (child.interrupted) return;
    if (!passing_on_ && !(interrupt_seen_ && child.own_group)) return;
    send(pid, child, SIGINT);
    child.interrupted = true;
}

void ChildRegistry::pass_on_interrupt(const InterruptEvent& event) {
    const std::lock_guard lock(mutex_);
    interrupt_seen_ = true;
    if (event.from_process) passing_on_ = true;
    for (auto& [pid, child] : children_) _interrupt_if_due(pid, child);
}

void ChildRegistry::kill_all() {
    const std::lock_guard lock(mutex_);
    for (const auto& [pid, child] : children_) {
        // Registered, so reaped a moment ago at most: its pid still names its group.
        if (child.own_group) kill(-pid, SIGKILL);
        send(pid, child, SIGKILL);
    }
}

void ChildRegistry::add(pid_t pid, int pidfd, bool own_group) {
    const std::lock_guard lock(mutex_);
    Child child{pidfd, own_group, false};
    _interrupt_if_due(pid, child);  // started just as the interrupt came: it gets its one too
    children_[pid] = child;
}

void ChildRegistry::remove(pid_t pid) {
    const std::lock_guard lock(mutex_);
    children_.erase(pid);
}

RegisteredChild::RegisteredChild(pid_t pid, int pidfd, bool own_group)
    : registry_(worker_context().children), pid_(pid) {
    if (registry_ != nullptr) registry_->add(pid, pidfd, own_group);
}

RegisteredChild::~RegisteredChild() {
    if (registry_ != nullptr) registry_->remove(pid_);
}

}  // namespace platform
