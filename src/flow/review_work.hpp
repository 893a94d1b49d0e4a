#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "flow/folder_context.hpp"
#include "flow/folder_run.hpp"
#include "flow/review_entry.hpp"
#include "flow/run_request.hpp"
#include "model/terraform_folder.hpp"

// What each folder of a reviewed run does, in its two turns. Each turn runs on whichever
// thread the runner gives the folder; the scheduler starts an entry only after every entry
// it waits for ended, so what a turn reads of those entries was written before it began.
class ReviewWork {
  public:
    // `waits_for[e]`: the entries e needs (in run order, not reversed for a destroy);
    // `names[e]`: each entry's folder name.
    ReviewWork(std::vector<ReviewEntry>& entries,
               const std::vector<std::vector<std::size_t>>& waits_for,
               const std::vector<std::string>& names, const RunSettings& settings)
        : entries_(entries), waits_for_(waits_for), names_(names), settings_(settings) {}

    // The preparation steps, then the plan saved and read. A plan that fails only because a
    // prerequisite is made in this run leaves the folder waiting for it.
    FolderEnd plan(std::size_t entry, const TerraformFolder& folder, FolderContext& context);

    // The approved plan applied (or destroyed). Made again first when a prerequisite's
    // apply changed something: applied as it is when its changes are the approved ones,
    // else held for a second question.
    FolderEnd apply(std::size_t entry, const TerraformFolder& folder, FolderContext& context);

  private:
    bool destroy() const { return settings_.action == Action::kDestroy; }

    std::vector<ReviewEntry>& entries_;
    const std::vector<std::vector<std::size_t>>& waits_for_;
    const std::vector<std::string>& names_;
    const RunSettings& settings_;
};
