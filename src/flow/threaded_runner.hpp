#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "flow/scheduler.hpp"
#include "model/run_report.hpp"
#include "model/terraform_folder.hpp"
#include "platform/process/child_registry.hpp"
#include "platform/process/end_notices.hpp"
#include "ui/run_board.hpp"

// Folders side by side (--jobs above 1): each folder's steps run on a thread of their own,
// their output held as one block and written whole when the folder ends, the board kept at
// the bottom of a terminal. The children the threads start are registered here, and the
// scheduler's thread alone passes interrupts on to them.
class ThreadedRunner : public FolderRunner {
  public:
    enum class Display {
        kBoard,  // the board on a terminal, else a line as each folder starts and ends
        kQuiet,  // neither: folders run aside while a question waits (--jobs 1)
    };

    ThreadedRunner(const std::vector<TerraformFolder>& folders, RunReport& report, FolderWork work,
                   Display display = Display::kBoard);
    ~ThreadedRunner() override;  // joins every thread, on every way out

    void start(std::size_t entry, std::size_t folder) override;
    std::vector<EndedFolder> wait_for_ends(int answer_fd) override;
    void pass_on_interrupt(const platform::InterruptEvent& event) override;
    void end_all() override;
    void hold_output(bool held) override;

    // No folder is under way.
    bool idle() const { return running_.empty(); }

  private:
    struct Running;
    // What waits while the output is held: an ended folder's block, or a line of ours.
    struct Held;

    // A line about the run: logged now, or once the output is let go.
    void say(std::string line);

    const std::vector<TerraformFolder>& folders_;
    RunReport& report_;
    FolderWork work_;
    platform::ChildRegistry children_;
    std::unique_ptr<platform::EndNotices> notices_;
    std::map<std::size_t, std::unique_ptr<Running>> running_;  // by entry
    std::optional<RunBoard> board_;
    bool announce_ = false;  // a line as each folder starts and ends
    bool stopping_ = false;  // an interrupt was passed on: the board says so on every row
    bool held_ = false;
    std::vector<Held> waiting_output_;  // in the order it came
};
