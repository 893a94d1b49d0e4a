/*
 * Keeps one context per thread; each scope saves what it replaces and puts it back when destroyed,
 * so nested scopes must end in reverse order.
 */
#include "platform/signals/worker_scope.hpp"

namespace platform {
namespace {
thread_local WorkerContext t_context;
}  // namespace

const WorkerContext& worker_context() {
    return t_context;
}

WorkerScope::WorkerScope(OutputBlock& block, ChildRegistry& children) : previous_(t_context) {
    t_context = {.block = &block, .children = &children};
}

WorkerScope::~WorkerScope() {
    t_context = previous_;
}

HeldOutputScope::HeldOutputScope(OutputBlock& block) : previous_(t_context.block) {
    t_context.block = &block;
}

HeldOutputScope::~HeldOutputScope() {
    t_context.block = previous_;
}

}  // namespace platform
