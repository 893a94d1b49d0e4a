/*
 * Keeps one current folder context per thread, so steps can note results without being handed a
 * record. FolderScope sets it and puts the previous one back, so scopes can nest.
 */
#include "folder_context.hpp"

namespace {
thread_local FolderContext* t_current = nullptr;
}  // namespace

FolderScope::FolderScope(FolderContext& context) : previous_(t_current) {
    t_current = &context;
}

FolderScope::~FolderScope() {
    t_current = previous_;
}

namespace folder_context {

FolderContext* current() {
    return t_current;
}

void note_counts(const std::optional<ChangeCounts>& counts) {
    if (t_current != nullptr && counts) t_current->record().changes = counts;
}

void note_dns_exit_status(int exit_status) {
    if (t_current != nullptr) t_current->record().dns_exit_status = exit_status;
}

}  // namespace folder_context
