/*
 * Works out the order in which selected folders run, which ones may not run, and the messages that
 * explain both. order_selection is the outer step: it stops on dependency problems, calls
 * order_of_selection, then logs the outcome and copies it into the report. order_of_selection does
 * the computing and hands back its messages as data. Two kinds of index are in play: folder
 * positions in the full list, and entries, which count places in the selection, so a folder
 * selected twice has one position and two entries. Destroying turns each need round, so that a
 * folder goes before what it needs.
 */
#include "flow/folder_order.hpp"

#include <deque>

#include "plan/folder_dependencies.hpp"
#include "plan/folder_graph.hpp"
#include "platform/terminal/logging.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

std::string shown(const std::string& name) {
    return visible_text(name);
}

// The shortest chain of needs from `from` to `to` through folders not selected, both ends
// included; empty when there is none.
std::vector<std::size_t> needs_path(const FolderNeeds& needs, const std::vector<bool>& selected,
                                    std::size_t from, std::size_t to) {
    // needs.size() is no valid position and marks a folder not reached yet. The start is entered
    // as its own predecessor, so it is not visited again, and asking for a path from a folder to
    // itself gives an empty one.
    std::vector<std::size_t> came_from(needs.size(), needs.size());
    std::deque<std::size_t> queue{from};
    came_from[from] = from;
    while (!queue.empty()) {
        const std::size_t node = queue.front();
        queue.pop_front();
        for (const std::size_t next : needs[node]) {
            if (came_from[next] != needs.size()) continue;
            came_from[next] = node;
            // Tested when a folder is first reached, before the selection test below, because `to`
            // may itself be selected. The search is breadth first, so this first hit is a shortest
            // chain.
            if (next == to) {
                // Built backwards and then reversed: with c needing b and b needing a, the walk
                // collects a, b, c and returns c, b, a.
                std::vector<std::size_t> path{to};
                while (path.back() != from) path.push_back(came_from[path.back()]);
                return {path.rbegin(), path.rend()};
            }
            // A selected folder is not searched beyond, so the folders between the two ends are
            // all unselected ones.
            if (!selected[next]) queue.push_back(next);
        }
    }
    return {};
}

}  // namespace

namespace {

// The folders that write a state another folder writes too, when the run touches one of them:
// they never run, nor do the folders that read such a state. By folder position.
std::vector<std::optional<std::string>> refused_folders(const std::vector<TerraformFolder>& folders,
                                                        const FolderDependencies& dependencies,
                                                        const std::vector<bool>& involved,
                                                        std::vector<std::string>& errors) {
    std::vector<std::optional<std::string>> refused(folders.size());
    for (const FolderDependencies::SharedState& shared : dependencies.shared_states) {
        bool touched = false;
        for (const std::size_t writer : shared.writers) touched = touched || involved[writer];
        // A state whose writers all lie outside the run gives no error and refuses nobody.
        if (!touched) continue;
        errors.push_back(shared_state_error(shared, folders));
        std::vector<bool> writes(folders.size(), false);
        for (const std::size_t writer : shared.writers) writes[writer] = true;
        for (const std::size_t writer : shared.writers) {
            std::vector<std::string> others;
            for (const std::size_t other : shared.writers)
                if (other != writer) others.push_back(folders[other].name);
            // A folder that writes several shared states keeps the reason of the last one handled;
            // the error list still has a line for each touched state.
            refused[writer] = "writes the same state as " + join(others, ", ");
        }
        for (std::size_t reader = 0; reader < folders.size(); ++reader) {
            // Writers keep their own reason, and a reader refused over an earlier state keeps that
            // one. Only a listed prerequisite that is itself a writer counts, so a refusal is not
            // passed on from a reader to the folders that need it.
            if (writes[reader] || refused[reader]) continue;
            for (const Prerequisite& prerequisite : dependencies.prerequisites[reader])
                if (writes[prerequisite.folder] &&
                    prerequisite.kind == PrerequisiteKind::kReadsState)
                    refused[reader] = "reads a state that more than one folder writes (" +
                                      folders[prerequisite.folder].name + "'s)";
        }
    }
    return refused;
}

// The lines that explain the order: each edge that turns the selection round, a wait through
// folders not selected, prerequisites left out, and (destroy) dependants left out.
std::vector<OrderLine> order_lines(const std::vector<TerraformFolder>& folders,
                                   const FolderDependencies& dependencies,
                                   const std::vector<std::size_t>& entries,
                                   const SelectionOrder& order, bool destroy) {
    const FolderNeeds needs = needs_of(dependencies);
    const std::size_t count = entries.size();
    std::vector<OrderLine> lines;
    const auto info = [&](std::string text) {
        lines.push_back({OrderLine::Level::kInfo, std::move(text)});
    };
    std::vector<bool> selected(folders.size(), false);
    for (const std::size_t folder : entries) selected[folder] = true;
    std::vector<bool> told(folders.size(), false);
    // The first entry of each selected folder, to tell whether an edge reorders the selection.
    std::vector<std::size_t> first_entry(folders.size(), count);
    // Runs backwards so that the earliest entry is written last and stays: entries 4, 2, 4 give
    // folder 4 entry 0 and folder 2 entry 1. Folders not selected keep `count`.
    for (std::size_t e = count; e-- > 0;) first_entry[entries[e]] = e;
    const FolderNeeds dependants = needed_by(needs);
    for (std::size_t e = 0; e < count; ++e) {
        const std::size_t folder = entries[e];
        // A folder selected twice is explained once, at its first entry.
        if (told[folder]) continue;
        told[folder] = true;
        for (const Prerequisite& prerequisite : dependencies.prerequisites[folder]) {
            const std::string& need = folders[prerequisite.folder].name;
            if (!selected[prerequisite.folder]) {
                if (!destroy)
                    info("Not running " + shown(need) + ", which " + shown(folders[folder].name) +
                         " needs: it is not selected (--include-dependencies adds it)");
                continue;
            }
            // The first time either comes up in the selection tells whether the edge
            // turned the selection's order round.
            const std::size_t first_need = first_entry[prerequisite.folder];
            // When applying, the need must come first: if app is entry 0 and the net it needs is
            // entry 1, then 1 > 0 and the edge reorders them. When destroying, app must go before
            // net, so the edge reorders them if net is entry 0 and app entry 1.
            const bool reordered = destroy ? first_need < e : first_need > e;
            if (!reordered) continue;
            const std::string& first = destroy ? folders[folder].name : need;
            const std::string& second = destroy ? need : folders[folder].name;
            info("Running " + shown(first) + " before " + shown(second) + ": " +
                 shown(folders[folder].name) + " " + prerequisite_reason(prerequisite));
        }
        // A wait through folders not selected: "c needs b, which needs a".
        for (const std::size_t waited : order.waits_for[e]) {
            const std::size_t other = entries[waited];
            // Here `other` has to run before this folder, whichever the action, so one comparison
            // serves both directions.
            if (first_entry[other] < e) continue;  // the selection has them in order
            // On destroy the folder waited for is the one that has the need, so the ends of the
            // search swap.
            const std::size_t needer = destroy ? other : folder;
            const std::size_t needed = destroy ? folder : other;
            const std::vector<std::size_t> path = needs_path(needs, selected, needer, needed);
            // Two folders make a direct need, and an empty path means no chain through unselected
            // folders alone. Past this check path[1] and path[2] exist.
            if (path.size() < 3) continue;  // direct: told above
            std::string why =
                shown(folders[path[0]].name) + " needs " + shown(folders[path[1]].name);
            for (std::size_t step = 2; step < path.size(); ++step)
                why += ", which needs " + shown(folders[path[step]].name);
            info("Running " + shown(folders[other].name) + " before " +
                 shown(folders[folder].name) + ": " + why);
        }
        // Needs that are not selected were passed over without a line above; on destroy it is the
        // unselected folders needing this one that matter, gathered into one warning per folder.
        if (destroy) {
            std::vector<std::string> left_out;
            for (const std::size_t dependant : dependants[folder])
                if (!selected[dependant]) left_out.push_back(shown(folders[dependant].name));
            if (!left_out.empty())
                lines.push_back({OrderLine::Level::kWarning,
                                 "Destroying " + shown(folders[folder].name) + ", which " +
                                     join(left_out, ", ") +
                                     (left_out.size() == 1 ? " needs" : " need") +
                                     ": not selected, they keep reading what it leaves"});
        }
    }
    return lines;
}

}  // namespace

// Computes everything from its arguments, with `positions` as its own copy, and leaves logging and
// the report to order_selection. An empty position stands for a selected folder that the list
// lacks.
OrderedSelection order_of_selection(const std::vector<TerraformFolder>& folders,
                                    const FolderDependencies& dependencies,
                                    std::vector<std::optional<std::size_t>> positions,
                                    Action action, bool include_dependencies) {
    const FolderNeeds needs = needs_of(dependencies);
    const bool destroy = action == Action::kDestroy;
    OrderedSelection result;
    bool all_found = true;
    std::vector<std::size_t> selected_positions;
    for (const std::optional<std::size_t>& position : positions) {
        all_found = all_found && position;
        if (position) selected_positions.push_back(*position);
    }
    // Taken from the selection as given, before any folders are added to it.
    const std::vector<bool> involved = involved_folders(dependencies, selected_positions, destroy);
    // The selection is not grown when a folder is missing, because the run stops at that folder
    // anyway.
    if (include_dependencies && all_found) {
        const std::vector<std::size_t> grown =
            with_dependencies(selected_positions, needs, destroy);
        // Everything past the original length counts as added, so with_dependencies has to return
        // the selection itself first, entry for entry. Appending leaves the numbers of the
        // existing entries unchanged.
        for (std::size_t i = selected_positions.size(); i < grown.size(); ++i) {
            result.added.push_back(grown[i]);
            positions.emplace_back(grown[i]);
        }
    }
    const std::vector<std::optional<std::string>> refused =
        refused_folders(folders, dependencies, involved, result.shared_state_errors);
    // One reason per entry, added folders included, so the list can be read by entry number.
    for (const std::optional<std::size_t>& position : positions)
        result.not_run_reasons.push_back(position ? refused[*position] : std::nullopt);
    result.positions = std::move(positions);

    const std::size_t count = result.positions.size();
    std::vector<std::size_t> entries;
    for (std::size_t e = 0; e < count; ++e) {
        // One missing folder drops all ordering: three entries give the order 0, 1, 2 with no
        // waits, and `after` and `lines` stay empty. The reasons for not running are already
        // filled in.
        if (!result.positions[e]) {
            // A folder the list lacks: the run meets it in selection order and stops there.
            for (std::size_t i = 0; i < count; ++i) result.order.order.push_back(i);
            result.order.waits_for.assign(count, {});
            return result;
        }
        entries.push_back(*result.positions[e]);
    }
    // Both results speak of entries, not folder positions; `entries` maps one to the other.
    result.order.waits_for = entry_waits(entries, needs, destroy);
    result.order.order = run_order(entries, needs, destroy);
    for (const std::size_t folder : entries) {
        std::vector<std::string> after;
        // Names what the folder needs, selected or not, and does so on destroy as well, where the
        // run order is the reverse.
        for (const Prerequisite& prerequisite : dependencies.prerequisites[folder])
            after.push_back(folders[prerequisite.folder].name);
        result.after.push_back(std::move(after));
    }
    result.lines = order_lines(folders, dependencies, entries, result.order, destroy);
    return result;
}

// Expects report.folders to hold one record per position already, in the same order, since records
// are matched to entries by number below. On success `positions` may have grown; when it returns
// nothing, both `positions` and the report are as they were.
std::optional<SelectionOrder> order_selection(const std::vector<TerraformFolder>& folders,
                                              const FolderDependencies& dependencies,
                                              std::vector<std::optional<std::size_t>>& positions,
                                              Action action, bool include_dependencies,
                                              RunReport& report) {
    // What the run touches: its selection and, transitively, what that needs. Problems there
    // stop it; problems elsewhere are only told.
    std::vector<std::size_t> selected_positions;
    for (const std::optional<std::size_t>& position : positions)
        if (position) selected_positions.push_back(*position);
    const bool destroy = action == Action::kDestroy;
    const std::vector<bool> involved = involved_folders(dependencies, selected_positions, destroy);
    // Comes before any change to the caller's data, so a run stopped here leaves no added folders
    // behind.
    if (!check_dependency_problems(dependencies, folders, involved)) return std::nullopt;

    OrderedSelection ordered =
        order_of_selection(folders, dependencies, positions, action, include_dependencies);
    for (const std::size_t added : ordered.added) {
        platform::log_info("Adding " + shown(folders[added].name) + " to the selection: " +
                           (destroy ? "it needs a selected folder" : "a selected folder needs it"));
        // One record per added folder, in the order their positions were appended, which keeps
        // report.folders[e] and positions[e] about the same folder.
        report.folders.push_back({.index = static_cast<int>(added), .name = folders[added].name});
    }
    positions = ordered.positions;
    std::vector<std::size_t> known;
    for (const std::optional<std::size_t>& position : positions)
        if (position) known.push_back(*position);
    // Called after the selection has grown, so the added folders are covered too.
    log_inference_gaps(dependencies, folders, known);
    for (const std::string& error : ordered.shared_state_errors) platform::log_error(error);
    for (std::size_t e = 0; e < positions.size(); ++e)
        if (ordered.not_run_reasons[e])
            report.folders[e].not_run_reason = ordered.not_run_reasons[e];
    // Bounded by the size of `after`, not of `positions`: when a folder is missing from the list
    // `after` is empty, and indexing it by entry would run past its end.
    for (std::size_t e = 0; e < ordered.after.size(); ++e)
        report.folders[e].after = ordered.after[e];
    for (const OrderLine& line : ordered.lines) {
        if (line.level == OrderLine::Level::kWarning)
            platform::log_warning(line.text);
        else
            platform::log_info(line.text);
    }
    // A member of a local object is not moved by a plain return, so without std::move the order
    // would be copied.
    return std::move(ordered.order);
}
