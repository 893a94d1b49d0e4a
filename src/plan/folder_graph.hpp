#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// The order between folders, as a graph over positions in the folder list: `needs[i]` holds
// the folders that i needs before it (its prerequisites). Pure: no files, no logging.
using FolderNeeds = std::vector<std::vector<std::size_t>>;

// A cycle of needs, first folder repeated at the end (a -> b -> a: a needs b, b needs a);
// nothing when there is none. The cycle found first from the lowest position.
std::optional<std::vector<std::size_t>> find_cycle(const FolderNeeds& needs);

// Each folder's wave: 0 when it needs nothing, else 1 + the highest wave of what it needs.
// The graph must have no cycle.
std::vector<int> waves(const FolderNeeds& needs);

// For each of `entries` (folder positions, in selection order), the entries it waits for
// directly, in entry order: those whose folders it needs, directly or through folders not
// selected (`reverse`: those whose folders need it, as for destroy). What it needs through a
// selected folder it waits for through that folder's entry. Linear in the graph for a chain.
std::vector<std::vector<std::size_t>> entry_waits(const std::vector<std::size_t>& entries,
                                                  const FolderNeeds& needs, bool reverse);

// The order in which to run `entries` (folder positions, in selection order; a folder may
// occur twice): every entry after the entries it needs (`reverse`: after the entries that
// need it, as for destroy), and otherwise in selection order. Returns indexes into
// `entries`. The graph must have no cycle.
std::vector<std::size_t> run_order(const std::vector<std::size_t>& entries,
                                   const FolderNeeds& needs, bool reverse);

// `needs` turned round: for each folder, the folders that need it.
FolderNeeds needed_by(const FolderNeeds& needs);

// `selected` with every folder it needs, transitively (for destroy: with every folder that
// needs it), the added ones after the selection in folder-list order.
std::vector<std::size_t> with_dependencies(const std::vector<std::size_t>& selected,
                                           const FolderNeeds& needs, bool reverse);
