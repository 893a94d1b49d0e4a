#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "flow/scheduler.hpp"
#include "model/run_report.hpp"
#include "model/terraform_folder.hpp"

// One folder at a time (--jobs 1): each folder runs to its end on the calling thread, its
// output written as it comes and its prompts answered at the terminal. Its commands' own
// waits pass interrupts on to the one child under way, so nothing is left to pass on here.
class InlineRunner : public FolderRunner {
  public:
    InlineRunner(const std::vector<TerraformFolder>& folders, RunReport& report, FolderWork work)
        : folders_(folders), report_(report), work_(std::move(work)) {}

    void start(std::size_t entry, std::size_t folder) override;
    std::vector<EndedFolder> wait_for_ends() override;
    void pass_on_interrupt(const platform::InterruptEvent&) override {}
    void end_all() override {}

  private:
    const std::vector<TerraformFolder>& folders_;
    RunReport& report_;
    FolderWork work_;
    std::vector<EndedFolder> ended_;
};
