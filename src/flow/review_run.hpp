#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "flow/digest_approval.hpp"
#include "flow/run_request.hpp"
#include "model/run_report.hpp"
#include "model/terraform_folder.hpp"

// A selection ready to run, as run_selection settled it.
struct ReviewedSelection {
    const std::vector<TerraformFolder>& folders;
    const std::vector<std::optional<std::size_t>>& folder_of;  // each entry's folder
    const std::vector<std::vector<std::size_t>>& waits_for;    // what each entry needs
    const std::vector<std::size_t>& order;                     // the run's order
    const RunSettings& settings;
    int jobs = 1;
    // --approve-digest: applied without a question, only when the plans are these.
    const ApprovedReview* approved = nullptr;
};

// A reviewed apply or destroy (--review): every folder planned and its plan saved, at --jobs;
// the folders with changes shown and one question asked; on "yes" the saved plans applied in
// the run's order, at --jobs. A dependant of a folder whose apply changed something is
// planned again first, and applied as it is only when its changes are the approved ones;
// otherwise it is shown and asked about again, while what does not need it goes on. Every
// plan file is removed on every way out. With an approval, no question: the plans are applied only
// when the run's digest is the approved one. True when nothing failed (a declined review is
// no failure); Interrupted passes.
bool run_review(const ReviewedSelection& selection, RunReport& report);
