// Up to --jobs folders at once: each folder's steps run on a thread of their own, their output
// held as one block; this thread starts folders as slots free up, writes each block whole when
// its folder ends, keeps the board, and alone deals with Ctrl-C.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "flow/concurrent_run.hpp"
#include "flow/folder_order.hpp"
#include "flow/folder_run.hpp"
#include "platform/process/child_registry.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/signals/interrupt_relay.hpp"
#include "platform/signals/interrupts_blocked.hpp"
#include "platform/terminal/logging.hpp"
#include "platform/terminal/output_block.hpp"
#include "platform/signals/worker_scope.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/terminal/visible_text.hpp"
#include "steps/progress_ticker.hpp"
#include "ui/run_board.hpp"

namespace {

constexpr int kBoardRedrawMs = 200;

// One folder under way.
struct Running {
    Running(std::size_t position, FolderRecord& record) : position(position), context(record) {}
    std::size_t position;  // in the selection
    FolderContext context;
    platform::OutputBlock block;
    double started = progress::now_seconds();
    FolderEnd end = FolderEnd::kContinue;
    std::thread thread;
};

// Folders' threads tell the coordinator that they ended, in the order they end.
class EndNotices {
  public:
    EndNotices() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot create pipe");
        }
        read_end_ = platform::UniqueFd(fds[0]);
        write_end_ = platform::UniqueFd(fds[1]);
    }
    void post(std::size_t position) {
        const std::lock_guard lock(mutex_);
        ended_.push_back(position);
        const char byte = 'e';
        [[maybe_unused]] const ssize_t n = write(write_end_.get(), &byte, 1);
    }
    std::vector<std::size_t> take() {
        const std::lock_guard lock(mutex_);
        char buffer[64];
        while (read(read_end_.get(), buffer, sizeof buffer) > 0) {
        }
        return std::exchange(ended_, {});
    }
    int fd() const { return read_end_.get(); }

  private:
    std::mutex mutex_;
    std::vector<std::size_t> ended_;
    platform::UniqueFd read_end_;
    platform::UniqueFd write_end_;
};

// Every folder thread is joined on every way out: no thread, and so no child, is left behind.
class RunningFolders {
  public:
    RunningFolders() = default;
    RunningFolders(const RunningFolders&) = delete;
    RunningFolders& operator=(const RunningFolders&) = delete;
    ~RunningFolders() {
        for (auto& [position, folder] : folders) {
            if (folder->thread.joinable()) folder->thread.join();
        }
    }
    std::map<std::size_t, std::unique_ptr<Running>> folders;
};

}  // namespace

bool run_concurrently(const std::vector<TerraformFolder>& folders,
                      const std::vector<std::size_t>& positions, RunReport& report,
                      const RunSettings& settings, int jobs, const SelectionOrder* order) {
    platform::ChildRegistry children;
    EndNotices notices;
    RunningFolders running;
    std::optional<RunBoard> board;
    if (RunBoard::wanted()) board.emplace();

    const auto folder_at = [&](std::size_t position) -> const TerraformFolder& {
        return folders[positions[position]];
    };
    // The same folder selected twice never runs beside itself.
    const auto already_running = [&](std::size_t position) {
        for (const auto& [other, folder] : running.folders) {
            if (positions[other] == positions[position]) return true;
        }
        return false;
    };
    const auto start = [&](std::size_t position) {
        auto folder = std::make_unique<Running>(position, report.folders[position]);
        Running& started = *folder;
        const TerraformFolder& target = folder_at(position);
        if (!board) {
            platform::log_info("Folder " + platform::visible_text(target.name) + " started");
        }
        {
            const platform::InterruptsBlocked blocked;  // interrupts stay with this thread
            started.thread = std::thread([&started, &target, &settings, &children, &notices] {
                {
                    const platform::WorkerScope worker(started.block, children);
                    try {
                        started.end = run_folder(target, started.context, settings);
                    } catch (const platform::Interrupted&) {
                        // Noted as cancelled; the coordinator ends the run.
                    } catch (...) {
                        // The folder's guard catches every error; this is only a failure to
                        // report one (out of memory, say).
                        started.context.record().result = FolderResult::kFailed;
                    }
                }
                notices.post(started.position);
            });
        }
        running.folders.emplace(position, std::move(folder));
    };
    const auto board_rows = [&] {
        std::vector<RunBoard::Row> rows;
        const double now = progress::now_seconds();
        for (const auto& [position, folder] : running.folders) {
            rows.push_back(
                {folder_at(position).name, folder->context.step(), now - folder->started});
        }
        return rows;
    };

    // Interrupts counted from here; the folders' threads leave them to this one.
    platform::InterruptRelay relay;
    bool stop_starting = false;
    bool stopped_by_failure = false;
    // Entries not yet started, in run order; and which have ended (or were kept back).
    std::vector<std::size_t> pending;
    if (order) {
        pending = order->order;
    } else {
        for (std::size_t i = 0; i < positions.size(); ++i) pending.push_back(i);
    }
    std::vector<bool> entry_ended(positions.size(), false);
    bool blocked_any = false;
    const auto start_ready = [&] {
        for (auto it = pending.begin(); it != pending.end();) {
            const std::size_t entry = *it;
            if (order && blocking_entry(*order, entry, entry_ended, report)) {
                entry_ended[entry] = true;
                blocked_any = true;
                it = pending.erase(it);
                it = pending.begin();  // what waited for it may now be kept back too
                continue;
            }
            if (order && !may_start(*order, entry, entry_ended)) {
                ++it;  // waits for its prerequisites; later folders may start meanwhile
                continue;
            }
            // A slot is taken in run order: the same folder twice waits for itself.
            if (running.folders.size() >= static_cast<std::size_t>(jobs) || already_running(entry))
                return;
            start(entry);
            it = pending.erase(it);
        }
    };
    for (;;) {
        platform::take_pending_interrupts();
        relay.relay([&](const platform::InterruptEvent& event) { children.pass_on_interrupt(event); },
                    [&] { children.kill_all(); });
        if (relay.any()) stop_starting = true;
        if (!stop_starting) start_ready();
        if (running.folders.empty()) break;
        if (board) board->draw(board_rows());

        pollfd notice{notices.fd(), POLLIN, 0};
        if (platform::wait_interruptibly(&notice, 1, board ? kBoardRedrawMs : -1) < 0 &&
            errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot wait for the folders");
        }
        for (const std::size_t position : notices.take()) {
            const auto ended = running.folders.find(position);
            Running& folder = *ended->second;
            folder.thread.join();
            if (board) board->clear();
            folder.block.write_out();
            if (!board) {
                platform::log_info("Folder " + platform::visible_text(folder_at(position).name) +
                                   " finished: " + result_text(folder.context.record()));
            }
            // A failed preparation step stops new folders; those under way finish.
            if (folder.end == FolderEnd::kStopRun) stop_starting = stopped_by_failure = true;
            running.folders.erase(ended);
            entry_ended[position] = true;
        }
    }
    if (board) board->clear();
    if (relay.any()) throw platform::Interrupted{};
    if (stopped_by_failure || blocked_any) return false;
    for (const FolderRecord& record : report.folders) {
        if (!ended_well(record.result)) return false;
    }
    return true;
}
