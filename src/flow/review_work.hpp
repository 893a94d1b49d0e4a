#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "flow/folder_context.hpp"
#include "flow/folder_run.hpp"
#include "flow/review_entry.hpp"
#include "flow/run_request.hpp"
#include "model/run_report.hpp"
#include "model/terraform_folder.hpp"

// What each folder of a reviewed run does, in its two turns. Each turn runs on whichever
// thread the runner gives the folder. The plans run in any order and read no other entry;
// in the applies the scheduler starts an entry only after every entry it waits for ended,
// so what an apply reads of those entries was written before it began.
class ReviewWork {
  public:
    // `waits_for[e]`: the entries e needs (in run order, not reversed for a destroy);
    // `names[e]`: each entry's folder name.
    ReviewWork(std::vector<ReviewEntry>& entries,
               const std::vector<std::vector<std::size_t>>& waits_for,
               const std::vector<std::string>& names, const RunSettings& settings)
        : entries_(entries), waits_for_(waits_for), names_(names), settings_(settings) {}

    // The preparation steps, then the plan saved and read. Reads no other entry: the plans
    // run in any order. A failed plan stops new starts, unless the folder needs another of
    // the run, which may be made in it.
    FolderEnd plan(std::size_t entry, const TerraformFolder& folder, FolderContext& context);

    // Once every plan ended, in the run's order: a folder whose plan failed while a
    // prerequisite is created in this run (its prior state empty, or itself waiting) waits for
    // it instead, planned after its apply; the others stay failed.
    void settle_waiting(const std::vector<std::size_t>& order, RunReport& report) const;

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
