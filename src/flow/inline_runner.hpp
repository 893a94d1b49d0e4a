#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "flow/scheduler.hpp"
#include "model/run_report.hpp"
#include "model/terraform_folder.hpp"

class ThreadedRunner;

// One folder at a time (--jobs 1): each folder runs to its end on the calling thread, its
// output written as it comes and its prompts answered at the terminal. Its commands' own
// waits pass interrupts on to the one child under way, so nothing is left to pass on here.
// While a question holds the output, a folder started meanwhile runs aside on a thread of its
// own, its output held until the folder ends and the question is answered.
class InlineRunner : public FolderRunner {
  public:
    InlineRunner(const std::vector<TerraformFolder>& folders, RunReport& report, FolderWork work);
    ~InlineRunner() override;

    void start(std::size_t entry, std::size_t folder) override;
    std::vector<EndedFolder> wait_for_ends(int answer_fd) override;
    void pass_on_interrupt(const platform::InterruptEvent& event) override;
    void end_all() override;
    void hold_output(bool held) override;

  private:
    const std::vector<TerraformFolder>& folders_;
    RunReport& report_;
    FolderWork work_;
    std::vector<EndedFolder> ended_;
    bool held_ = false;
    std::unique_ptr<ThreadedRunner> aside_;  // made for the first folder started while held
};
