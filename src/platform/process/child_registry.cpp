#include "platform/process/child_registry.hpp"
#include "platform/process/worker_scope.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

void ChildRegistry::send(pid_t pid, const Child& child, int signal_number) {
    if (child.pidfd >= 0) {
        syscall(SYS_pidfd_send_signal, child.pidfd, signal_number, nullptr, 0);
    } else {
        kill(pid, signal_number);  // still unreaped while registered, so the pid is its own
    }
}

void ChildRegistry::pass_on_interrupt() {
    const std::lock_guard lock(mutex_);
    passing_on_ = true;
    for (auto& [pid, child] : children_) {
        if (child.interrupted) continue;
        send(pid, child, SIGINT);
        child.interrupted = true;
    }
}

void ChildRegistry::kill_all() {
    const std::lock_guard lock(mutex_);
    for (const auto& [pid, child] : children_) send(pid, child, SIGKILL);
}

void ChildRegistry::add(pid_t pid, int pidfd) {
    const std::lock_guard lock(mutex_);
    Child child{pidfd, false};
    if (passing_on_) {
        send(pid, child, SIGINT);  // started just as the interrupt came: it gets its one too
        child.interrupted = true;
    }
    children_[pid] = child;
}

void ChildRegistry::remove(pid_t pid) {
    const std::lock_guard lock(mutex_);
    children_.erase(pid);
}

RegisteredChild::RegisteredChild(pid_t pid, int pidfd) : registry_(worker_context().children), pid_(pid) {
    if (registry_ != nullptr) registry_->add(pid, pidfd);
}

RegisteredChild::~RegisteredChild() {
    if (registry_ != nullptr) registry_->remove(pid_);
}

}  // namespace platform
