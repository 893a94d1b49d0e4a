/*
 * Runs each folder on a worker thread of its own and collects the results on the thread that calls
 * start and wait_for_ends. A worker fills its own Running entry and, as its last act, posts the
 * entry's number to notices_; wait_for_ends wakes on that notice, joins the thread, and then reads
 * the result and writes the output. Workers never touch running_, held_, stopping_ or the waiting
 * output, so these carry no lock and belong to the calling thread. While a question holds the
 * terminal, ended folders queue up until hold_output(false) writes them.
 */
#include "flow/threaded_runner.hpp"

#include <poll.h>

#include <thread>

#include "platform/signals/interrupts_blocked.hpp"
#include "platform/signals/worker_scope.hpp"
#include "platform/terminal/logging.hpp"
#include "platform/terminal/output_block.hpp"
#include "steps/progress_ticker.hpp"
#include "text/visible_text.hpp"

namespace {

constexpr int kBoardRedrawMs = 200;

}  // namespace

// One folder under way.
struct ThreadedRunner::Running {
    Running(std::size_t folder_index, FolderRecord& record)
        : folder(folder_index), context(record) {}
    std::size_t folder;  // in the folder list
    // Refers to the record inside the report, so that record must stay in place until the thread
    // is joined.
    FolderContext context;
    platform::OutputBlock block;
    double started = progress::now_seconds();
    FolderEnd end = FolderEnd::kContinue;
    std::thread thread;
};

// The pointer is null for a line with no ended folder behind it, and the line is empty when
// folders are not announced.
struct ThreadedRunner::Held {
    std::unique_ptr<Running> ended;  // its block, written before the line
    std::string line;
};

ThreadedRunner::ThreadedRunner(const std::vector<TerraformFolder>& folders, RunReport& report,
                               FolderWork work, Display display)
    : folders_(folders),
      report_(report),
      work_(std::move(work)),
      notices_(std::make_unique<platform::EndNotices>()) {
    if (display == Display::kBoard && RunBoard::wanted()) board_.emplace();
    announce_ = display == Display::kBoard && !board_;
}

ThreadedRunner::~ThreadedRunner() {
    // No thread, and so no child, is left behind.
    for (auto& [entry, folder] : running_) {
        // A worker uses children_, notices_ and its Running entry up to its end, so the join must
        // come before these members are destroyed.
        if (folder->thread.joinable()) folder->thread.join();
    }
    if (board_) board_->clear();
}

void ThreadedRunner::say(std::string line) {
    if (held_) {
        waiting_output_.push_back({nullptr, std::move(line)});
    } else {
        platform::log_info(line);
    }
}

void ThreadedRunner::hold_output(bool held) {
    held_ = held;
    if (held) {
        if (board_) board_->clear();
        return;
    }
    // The queue is emptied first and then written in order of arrival, each block ahead of its own
    // line.
    for (const Held& waiting : std::exchange(waiting_output_, {})) {
        if (waiting.ended) waiting.ended->block.write_out();
        if (!waiting.line.empty()) platform::log_info(waiting.line);
    }
}

void ThreadedRunner::start(std::size_t entry, std::size_t folder) {
    auto running = std::make_unique<Running>(folder, report_.folders[entry]);
    // Stays valid after the unique_ptr moves into the map, because the object itself does not
    // move.
    Running& started = *running;
    const TerraformFolder& target = folders_[folder];
    if (announce_) say("Folder " + visible_text(target.name) + " started");
    {
        // A new thread inherits its creator's signal mask, so the blocking must be in force at the
        // moment of creation.
        const platform::InterruptsBlocked blocked;  // interrupts stay with the scheduler's thread
        started.thread = std::thread([this, entry, &started, &target] {
            {
                const platform::WorkerScope worker(started.block, children_);
                try {
                    // When this throws, the end stays kContinue, so a failure shows in the record
                    // and not in the returned end.
                    started.end = work_(entry, target, started.context);
                } catch (const platform::Interrupted&) {
                    // Noted as cancelled; the scheduler ends the run.
                } catch (...) {
                    // The folder's guard catches every error; this is only a failure to
                    // report one (out of memory, say).
                    started.context.record().result = FolderResult::kFailed;
                }
            }
            notices_->post(entry);
        });
    }
    running_.emplace(entry, std::move(running));
}

std::vector<EndedFolder> ThreadedRunner::wait_for_ends(int answer_fd) {
    const bool board = board_ && !held_;  // a question owns the terminal meanwhile
    if (board) {
        std::vector<RunBoard::Row> rows;
        const double now = progress::now_seconds();
        for (const auto& [entry, folder] : running_) {
            rows.push_back({folders_[folder->folder].name, folder->context.step(),
                            now - folder->started, stopping_});
        }
        board_->draw(rows);
    }
    // The board's running times change without any event, so with a board the wait is given a
    // timeout; otherwise it has none. Without a question the second slot is left out of the count.
    pollfd waited[2] = {{notices_->fd(), POLLIN, 0}, {answer_fd, POLLIN, 0}};
    platform::wait_for_events(waited, answer_fd < 0 ? 1 : 2, board ? kBoardRedrawMs : -1,
                              "the folders");
    std::vector<EndedFolder> ended;
    for (const std::size_t entry : notices_->take()) {
        const auto found = running_.find(entry);
        // Moved out before the erase invalidates the iterator; the folder lives on here for its
        // block and its record.
        std::unique_ptr<Running> folder = std::move(found->second);
        running_.erase(found);
        // After the join, the end and the block can be read without a lock.
        folder->thread.join();
        ended.push_back({entry, folder->end});
        std::string line;
        if (announce_) {
            line = "Folder " + visible_text(folders_[folder->folder].name) +
                   " finished: " + result_text(folder->context.record());
        }
        if (held_) {
            waiting_output_.push_back({std::move(folder), std::move(line)});
            continue;
        }
        // Taken off so the block does not mix with it; the next call draws it again.
        if (board_) board_->clear();
        folder->block.write_out();
        if (!line.empty()) platform::log_info(line);
    }
    if (running_.empty() && board_) board_->clear();
    return ended;
}

void ThreadedRunner::pass_on_interrupt(const platform::InterruptEvent& event) {
    stopping_ = true;
    children_.pass_on_interrupt(event);
}

void ThreadedRunner::end_all() {
    children_.kill_all();
}
