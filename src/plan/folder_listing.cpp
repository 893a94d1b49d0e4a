/*
 * Turns a selection of folders into an ordered listing and writes that listing as JSON. The
 * dependencies are first checked for a cycle, then reduced to a plain graph that gives the waves
 * and, once the selection is final, the waits between entries. Two numberings run side by side:
 * positions in the full folder list, and entries, which index the listing itself. The JSON step
 * resolves both to folder names, so it needs the same folder list the listing was built from.
 */
#include "plan/folder_listing.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "plan/folder_graph.hpp"
#include "platform/terminal/logging.hpp"

namespace {

// For each entry, the entries it must wait for and no more: the listed folders it needs
// directly, or through folders that are not listed, never past a listed one (that one waits
// for the rest itself). Ascending.
std::vector<std::vector<std::size_t>> nearest_waits(const std::vector<std::size_t>& positions,
                                                    const FolderNeeds& needs, bool reverse) {
    const FolderNeeds graph = reverse ? needed_by(needs) : needs;
    // Maps a folder position back to its entry; empty marks a folder that is not listed, which the
    // walk passes through.
    std::vector<std::optional<std::size_t>> entry_of(graph.size());
    for (std::size_t entry = 0; entry < positions.size(); ++entry)
        entry_of[positions[entry]] = entry;
    std::vector<std::vector<std::size_t>> waits(positions.size());
    // Holds the last entry whose walk reached each folder. The start value equals no entry, so
    // nothing needs clearing between walks.
    std::vector<std::size_t> seen_by(graph.size(), positions.size());
    for (std::size_t entry = 0; entry < positions.size(); ++entry) {
        std::vector<std::size_t> stack(graph[positions[entry]].begin(),
                                       graph[positions[entry]].end());
        while (!stack.empty()) {
            const std::size_t folder = stack.back();
            stack.pop_back();
            if (seen_by[folder] == entry) continue;
            seen_by[folder] = entry;
            if (entry_of[folder]) {
                if (*entry_of[folder] != entry) waits[entry].push_back(*entry_of[folder]);
                // With a needing b and b needing c, listing a and c makes a wait for c; listing
                // all three makes a wait for b alone.
                continue;
            }
            stack.insert(stack.end(), graph[folder].begin(), graph[folder].end());
        }
        // The stack yields folders in no useful order, so the ascending order is made here.
        std::sort(waits[entry].begin(), waits[entry].end());
    }
    return waits;
}

}  // namespace

std::optional<FolderListing> list_folders(const std::vector<TerraformFolder>& folders,
                                          const FolderDependencies& dependencies,
                                          const std::vector<int>& indexes,
                                          bool include_dependencies, bool reverse) {
    // Must come before waves(), whose recursion would not end on a cycle.
    if (const std::optional<std::string> cycle = cycle_error(dependencies, folders)) {
        platform::log_error(*cycle);
        return std::nullopt;
    }
    const FolderNeeds needs = needs_of(dependencies);
    // Computed over all folders and always in the forward direction, so a folder listed alone may
    // still have wave 2, and `reverse` does not change it.
    const std::vector<int> wave = waves(needs);
    std::vector<std::size_t> positions;
    positions.reserve(indexes.size());
    for (const int index : indexes) positions.push_back(static_cast<std::size_t>(index));
    // Has to precede nearest_waits(), whose results are indexes into the final `positions`.
    if (include_dependencies) positions = with_dependencies(positions, needs, reverse);
    const std::vector<std::vector<std::size_t>> waits = nearest_waits(positions, needs, reverse);

    FolderListing listing;
    for (std::size_t entry = 0; entry < positions.size(); ++entry) {
        const std::size_t position = positions[entry];
        // `prerequisites` keeps folder-list positions and the forward direction even for
        // `reverse`; only `waits_for` follows the direction of the run.
        ListedFolder listed{.index = position,
                            .prerequisites = needs[position],
                            .waits_for = waits[entry],
                            .wave = wave[position],
                            .unresolved = dependencies.unresolved[position]};
        listing.folders.push_back(std::move(listed));
    }
    return listing;
}

std::string folder_listing_json(const FolderListing& listing,
                                const std::vector<TerraformFolder>& folders,
                                const std::optional<std::string>& workspace) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ListedFolder& listed : listing.folders) {
        nlohmann::ordered_json prerequisites = nlohmann::ordered_json::array();
        for (const std::size_t position : listed.prerequisites)
            prerequisites.push_back(folders[position].name);
        nlohmann::ordered_json needs = nlohmann::ordered_json::array();
        // An entry number takes two steps to a name: entry 1 gives listing.folders[1], whose index
        // then picks the folder.
        for (const std::size_t entry : listed.waits_for)
            needs.push_back(folders[listing.folders[entry].index].name);
        list.push_back({{"index", listed.index},
                        {"name", folders[listed.index].name},
                        {"files", folders[listed.index].terraform_files},
                        {"prerequisites", std::move(prerequisites)},
                        {"needs", std::move(needs)},
                        {"wave", listed.wave},
                        {"unresolved", listed.unresolved}});
    }
    nlohmann::ordered_json document = {
        {"workspace", workspace ? nlohmann::ordered_json(*workspace) : nullptr},
        {"folders", std::move(list)}};
    // A name that is not UTF-8 cannot be JSON text; its odd bytes become U+FFFD.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
