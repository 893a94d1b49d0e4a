#pragma once

#include <atomic>
#include <string_view>

#include "run_report.hpp"

// The folder a thread is working on: the steps note what they learn (Terraform's counts, the
// DNS tool's exit status) into its record, and the step under way shows on the board. A
// step run outside any folder (a test driving it directly) notes nothing.
class FolderContext {
  public:
    explicit FolderContext(FolderRecord& record) : record_(record) {}
    FolderContext(const FolderContext&) = delete;
    FolderContext& operator=(const FolderContext&) = delete;

    FolderRecord& record() { return record_; }
    // One of the step words (a string literal): version, validate, init, plan, apply, ...
    void set_step(const char* step) { step_.store(step); }
    // Readable from any thread; nullptr before the first step.
    const char* step() const { return step_.load(); }

  private:
    FolderRecord& record_;
    std::atomic<const char*> step_{nullptr};
};

// Makes a context the calling thread's current one for the scope's lifetime.
class FolderScope {
  public:
    explicit FolderScope(FolderContext& context);
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;
    ~FolderScope();

  private:
    FolderContext* previous_;
};

namespace folder_context {

// The calling thread's current context, or nullptr.
FolderContext* current();

// Keeps counts already read from Terraform's output, when there are any.
void note_counts(const std::optional<ChangeCounts>& counts);

void note_dns_exit_status(int exit_status);

}  // namespace folder_context
