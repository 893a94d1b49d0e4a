#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// A line that explains the order, to be logged.
struct OrderLine {
    enum class Level { kInfo, kWarning };
    Level level;
    std::string text;
};

// The order a run takes and what it tells about it, computed without logging anything.
struct OrderedSelection {
    // The selection's folders in the folder list, grown by --include-dependencies; nothing
    // for an entry the list lacks (the run then keeps selection order).
    std::vector<std::optional<std::size_t>> positions;
    std::vector<std::size_t> added;  // the folders --include-dependencies added, in order
    // One ERROR for each state that more than one folder writes, when the run touches one.
    std::vector<std::string> shared_state_errors;
    // By entry: why the run keeps it from running (it writes or reads such a state).
    std::vector<std::optional<std::string>> not_run_reasons;
    SelectionOrder order;
    // By entry, when every entry is in the list: its prerequisites' names.
    std::vector<std::vector<std::string>> after;
    std::vector<OrderLine> lines;  // each edge that reorders, what is left out
};

// The pure part of order_selection: the order through the selection (prerequisites first,
// destroy reversed, otherwise selection order) and every line that explains it.
OrderedSelection order_of_selection(const std::vector<TerraformFolder>& folders,
                                    const FolderDependencies& dependencies,
                                    std::vector<std::optional<std::size_t>> positions,
                                    Action action, bool include_dependencies);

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
