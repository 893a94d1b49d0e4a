#include "flow/run_flow.hpp"

#include <memory>
#include <optional>

#include "flow/chosen_folders.hpp"
#include "flow/folder_order.hpp"
#include "flow/folder_run.hpp"
#include "flow/inline_runner.hpp"
#include "flow/plan.hpp"
#include "flow/scheduler.hpp"
#include "flow/threaded_runner.hpp"
#include "platform/terminal/logging.hpp"
#include "platform/terminal/visible_text.hpp"
#include "ui/action_menu.hpp"
#include "text/strings.hpp"
#include "workspace/discovery.hpp"

namespace {

struct SettledAction {
    Action action = Action::kNone;
    bool ask_parallelism = false;
};

SettledAction settle_action(const RunRequest& request, platform::Dialogs& dialogs) {
    if (request.action) return {*request.action, false};
    const std::optional<ActionChoice> choice = choose_action(dialogs);
    if (!choice) return {};  // cancelled: the plans run, nothing changes
    switch (*choice) {
        case ActionChoice::kApply:
            return {Action::kApply, false};
        case ActionChoice::kApplyWithParallelism:
            return {Action::kApply, true};
        case ActionChoice::kDestroy:
            return {Action::kDestroy, false};
        case ActionChoice::kPlanOnly:
            return {Action::kPlanOnly, false};
    }
    return {};
}

}  // namespace

bool run_selection(const RunRequest& request, const std::string& repo_dir,
                   platform::Dialogs& dialogs, RunReport& report) {
    const SettledAction settled = settle_action(request, dialogs);
    RunSettings settings{.action = settled.action,
                         .vars_file = request.vars_file,
                         .auto_approve = request.auto_approve,
                         .confirm = request.confirm};
    report.action = action_word(settings.action);

    // The tree may have changed since the selection: chosen folders are found here by name.
    const std::vector<TerraformFolder> folders = find_terraform_folders(repo_dir);
    const ChosenFolders chosen(request.chosen_from);
    report.folders.clear();
    for (const int index : request.folder_indexes) {
        report.folders.push_back({.index = index, .name = chosen.name_of(index, folders)});
    }
    if (folders.empty()) {
        platform::log_error("No Terraform folders found");
        return false;
    }
    std::vector<std::optional<std::size_t>> found;
    for (const int index : request.folder_indexes) found.push_back(chosen.find(index, folders));
    // A bad declaration or a cycle stops the run before any folder starts.
    const std::optional<SelectionOrder> order =
        order_selection(folders, found, settings, request.include_dependencies, report);
    if (!order) return false;
    if (settled.ask_parallelism) settings.parallelism = ask_parallelism();

    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i]) report.folders[i].path = folders[*found[i]].path;
    }
    Plan plan(order->waits_for, order->order, settings.action == Action::kDestroy);
    std::unique_ptr<FolderRunner> runner;
    if (request.jobs > 1) {
        runner = std::make_unique<ThreadedRunner>(folders, report, settings);
    } else {
        runner = std::make_unique<InlineRunner>(folders, report, settings);
    }
    const bool all_succeeded =
        run_plan(plan, found, report, *runner, static_cast<std::size_t>(request.jobs));
    if (!plan.done()) return false;  // stopped early: no summary of what was not reached
    if (settings.confirm && settings.action == Action::kPlanOnly) {
        std::vector<std::string> changed;
        for (const FolderRecord& record : report.folders) {
            if (record.reviewed_changes) changed.push_back(record.name);
        }
        report_planned_changes(changed);
    }
    return all_succeeded;
}

void report_planned_changes(const std::vector<std::string>& changed_folders) {
    std::vector<std::string> names;
    for (const std::string& name : changed_folders) names.push_back(platform::visible_text(name));
    platform::log_info("Folders with changes: " +
                       (names.empty() ? std::string("none") : join(names, ", ")));
}
