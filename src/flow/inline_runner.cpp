/*
 * Runs each folder inside start() and keeps its end until wait_for_ends() collects it. While
 * output is held, start() hands folders to a quiet threaded runner instead, which the other calls
 * then reach too.
 */
#include "flow/inline_runner.hpp"

#include <utility>

#include "flow/threaded_runner.hpp"

InlineRunner::InlineRunner(const std::vector<TerraformFolder>& folders, RunReport& report,
                           FolderWork work)
    : folders_(folders), report_(report), work_(std::move(work)) {}

// Defined here because destroying aside_ needs the complete ThreadedRunner, which the header only
// declares.
InlineRunner::~InlineRunner() = default;

void InlineRunner::start(std::size_t entry, std::size_t folder) {
    if (held_) {
        if (!aside_) {
            aside_ = std::make_unique<ThreadedRunner>(folders_, report_, work_,
                                                      ThreadedRunner::Display::kQuiet);
            aside_->hold_output(true);
        }
        return aside_->start(entry, folder);
    }
    FolderContext context(report_.folders[entry]);
    ended_.push_back({entry, work_(entry, folders_[folder], context)});
}

std::vector<EndedFolder> InlineRunner::wait_for_ends(int answer_fd) {
    // Inline ends are handed over without blocking; the threaded runner is waited on only when
    // there are none.
    std::vector<EndedFolder> ended = std::exchange(ended_, {});
    if (ended.empty() && aside_ && !aside_->idle()) ended = aside_->wait_for_ends(answer_fd);
    return ended;
}

void InlineRunner::pass_on_interrupt(const platform::InterruptEvent& event) {
    if (aside_) aside_->pass_on_interrupt(event);
}

void InlineRunner::end_all() {
    if (aside_) aside_->end_all();
}

void InlineRunner::hold_output(bool held) {
    held_ = held;
    if (aside_) aside_->hold_output(held);
}
