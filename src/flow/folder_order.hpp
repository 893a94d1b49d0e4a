#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "flow/run_request.hpp"
#include "model/run_report.hpp"
#include "model/terraform_folder.hpp"
#include "plan/folder_dependencies.hpp"

// The order a run takes through its selection: each folder after the folders it needs (for
// destroy, after the folders that need it), otherwise in selection order.
struct SelectionOrder {
    std::vector<std::size_t> order;  // indexes into the selection, in run order
    // For each entry of the selection, the entries that must succeed before it starts.
    std::vector<std::vector<std::size_t>> waits_for;
};

// Orders the selection by the folders' dependencies (read once for the run) and logs what they
// change: each edge that reorders the selection, prerequisites left out, and (destroy)
// dependants left out. Fills each record's `after`. `positions` are the selection's folders in
// `folders`, or nothing for an entry the list lacks (the run then keeps selection order). With
// `include_dependencies`, what the action needs is added to `positions` and `report.folders`.
// Nothing, with the ERROR logged, for a bad .tfrunner-after line or a cycle the run touches.
std::optional<SelectionOrder> order_selection(const std::vector<TerraformFolder>& folders,
                                              const FolderDependencies& dependencies,
                                              std::vector<std::optional<std::size_t>>& positions,
                                              Action action, bool include_dependencies,
                                              RunReport& report);
