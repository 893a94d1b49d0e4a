#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/terraform_folder.hpp"
#include "plan/folder_dependencies.hpp"

// The selection's folders with the order between them, as CI pipelines and other engines
// take it: what --pipeline generates from and what --show-folders --json-report writes.

struct ListedFolder {
    std::size_t index;                       // position in the folder list
    std::vector<std::size_t> prerequisites;  // folder-list positions it needs, directly
    // Positions in FolderListing::folders to finish first, ascending: the listed folders it
    // needs directly or through folders not listed, never through a listed one (`reverse`:
    // those that need it, as for destroy).
    std::vector<std::size_t> waits_for;
    int wave = 0;  // 0 when it needs nothing, else 1 + the highest wave of what it needs
    std::vector<std::string> unresolved;  // remote-state reads whose state is not known
};

struct FolderListing {
    std::vector<ListedFolder> folders;  // the selection, in selection order
};

// The folders at `indexes` with the order between them, from the dependencies read for the run
// (with `include_dependencies`, grown by what they need, or for `reverse` what needs them).
// Nothing, with the ERROR logged, for a cycle anywhere: no order can be written then.
std::optional<FolderListing> list_folders(const std::vector<TerraformFolder>& folders,
                                          const FolderDependencies& dependencies,
                                          const std::vector<int>& indexes,
                                          bool include_dependencies, bool reverse);

// The listing as JSON: each folder's index, name, files, prerequisites (names), needs (the
// listed folders it waits for, names), wave and unresolved reads, and the workspace
// (TF_WORKSPACE, null when unset).
std::string folder_listing_json(const FolderListing& listing,
                                const std::vector<TerraformFolder>& folders,
                                const std::optional<std::string>& workspace);
