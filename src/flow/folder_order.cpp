#include "flow/folder_order.hpp"

#include "platform/terminal/logging.hpp"
#include "platform/terminal/visible_text.hpp"
#include "plan/folder_dependencies.hpp"
#include "plan/folder_graph.hpp"
#include "text/strings.hpp"

namespace {

std::string shown(const std::string& name) {
    return platform::visible_text(name);
}

}  // namespace

std::optional<SelectionOrder> order_selection(const std::vector<TerraformFolder>& folders,
                                              std::vector<std::optional<std::size_t>>& positions,
                                              const RunSettings& settings,
                                              bool include_dependencies, RunReport& report) {
    FolderDependencies dependencies;
    try {
        dependencies = find_folder_dependencies(
            folders, {.vars_file = settings.vars_file,
                      .files = {.backend_configs = settings.backend_configs,
                                .tfvars_files = settings.tfvars_files,
                                .clone_root = settings.clone_root},
                      .workspace = settings.workspace});
    } catch (const DependencyError& error) {
        platform::log_error(error.what());
        return std::nullopt;
    }
    const FolderNeeds needs = needs_of(dependencies);
    if (const std::optional<std::string> cycle = cycle_error(dependencies, folders)) {
        platform::log_error(*cycle);
        return std::nullopt;
    }
    const bool destroy = settings.action == Action::kDestroy;
    bool all_found = true;
    for (const std::optional<std::size_t>& position : positions) all_found = all_found && position;
    if (include_dependencies && all_found) {
        std::vector<std::size_t> selected;
        for (const std::optional<std::size_t>& position : positions) selected.push_back(*position);
        const std::vector<std::size_t> grown = with_dependencies(selected, needs, destroy);
        for (std::size_t i = selected.size(); i < grown.size(); ++i) {
            const TerraformFolder& added = folders[grown[i]];
            platform::log_info(
                "Adding " + shown(added.name) + " to the selection: " +
                (destroy ? "it needs a selected folder" : "a selected folder needs it"));
            positions.emplace_back(grown[i]);
            report.folders.push_back({.index = static_cast<int>(grown[i]), .name = added.name});
        }
    }

    std::vector<std::size_t> known;
    for (const std::optional<std::size_t>& position : positions)
        if (position) known.push_back(*position);
    log_inference_gaps(dependencies, folders, known);

    SelectionOrder result;
    const std::size_t count = positions.size();
    std::vector<std::size_t> entries;
    for (std::size_t e = 0; e < count; ++e) {
        if (!positions[e]) {
            // A folder the list lacks: the run meets it in selection order and stops there.
            for (std::size_t i = 0; i < count; ++i) result.order.push_back(i);
            result.waits_for.assign(count, {});
            return result;
        }
        entries.push_back(*positions[e]);
    }
    result.waits_for = entry_waits(entries, needs, destroy);
    result.order = run_order(entries, needs, destroy);

    std::vector<bool> selected(folders.size(), false);
    for (const std::size_t folder : entries) selected[folder] = true;
    std::vector<bool> told(folders.size(), false);
    const FolderNeeds dependants = needed_by(needs);
    for (std::size_t e = 0; e < count; ++e) {
        const std::size_t folder = entries[e];
        FolderRecord& record = report.folders[e];
        record.after.clear();
        for (const Prerequisite& prerequisite : dependencies.prerequisites[folder])
            record.after.push_back(folders[prerequisite.folder].name);
        if (told[folder]) continue;
        told[folder] = true;
        for (const Prerequisite& prerequisite : dependencies.prerequisites[folder]) {
            const std::string& need = folders[prerequisite.folder].name;
            if (!selected[prerequisite.folder]) {
                if (!destroy)
                    platform::log_info("Not running " + shown(need) + ", which " +
                                       shown(folders[folder].name) + " needs: it is not selected");
                continue;
            }
            // The first time either comes up in the selection tells whether the edge
            // turned the selection's order round.
            std::size_t first_need = count;
            for (std::size_t f = 0; f < count; ++f)
                if (entries[f] == prerequisite.folder) {
                    first_need = f;
                    break;
                }
            const bool reordered = destroy ? first_need < e : first_need > e;
            if (!reordered) continue;
            const std::string& first = destroy ? folders[folder].name : need;
            const std::string& second = destroy ? need : folders[folder].name;
            platform::log_info("Running " + shown(first) + " before " + shown(second) + ": " +
                               shown(folders[folder].name) + " " + prerequisite.why);
        }
        if (destroy) {
            std::vector<std::string> left_out;
            for (const std::size_t dependant : dependants[folder])
                if (!selected[dependant]) left_out.push_back(shown(folders[dependant].name));
            if (!left_out.empty())
                platform::log_warning("Destroying " + shown(folders[folder].name) + ", which " +
                                      join(left_out, ", ") +
                                      (left_out.size() == 1 ? " needs" : " need") +
                                      ": not selected, they keep reading what it leaves");
        }
    }
    return result;
}

bool may_start(const SelectionOrder& order, std::size_t entry, const std::vector<bool>& ended) {
    for (const std::size_t waited : order.waits_for[entry])
        if (!ended[waited]) return false;
    return true;
}

std::optional<std::size_t> blocking_entry(const SelectionOrder& order, std::size_t entry,
                                          const std::vector<bool>& ended, RunReport& report) {
    for (const std::size_t waited : order.waits_for[entry]) {
        const FolderRecord& before = report.folders[waited];
        if (!ended[waited] || before.result == FolderResult::kSucceeded) continue;
        FolderRecord& record = report.folders[entry];
        // A prerequisite that was itself kept back passes on what stopped it.
        record.blocked_by = before.blocked_by ? before.blocked_by : before.name;
        record.blocked_by_result = before.blocked_by ? before.blocked_by_result : before.result;
        platform::log_warning("Not running " + shown(record.name) + ": " +
                              shown(result_text(record).substr(9)));
        return waited;
    }
    return std::nullopt;
}
