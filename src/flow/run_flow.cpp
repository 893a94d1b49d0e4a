/*
 * Turns one request into a finished run: it settles the action, matches the chosen folders against
 * a fresh listing of the clone, checks their order and files, and hands the work on. Control then
 * splits: a reviewed apply or destroy goes to run_review, while other runs go through a Plan, a
 * folder runner and run_plan. Entry positions tie it together, since the found folders, the
 * report's records and the waits-for lists are indexed alike. The checks come before any folder
 * starts, so a refused run returns false with its reason logged and nothing planned.
 */
#include "flow/run_flow.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "flow/chosen_folders.hpp"
#include "flow/folder_order.hpp"
#include "flow/folder_run.hpp"
#include "flow/folder_runners.hpp"
#include "flow/plan.hpp"
#include "flow/review_run.hpp"
#include "flow/scheduler.hpp"
#include "model/environment_files.hpp"
#include "plan/folder_dependencies.hpp"
#include "platform/terminal/logging.hpp"
#include "steps/terraform_command.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"
#include "ui/action_menu.hpp"
#include "workspace/discovery.hpp"

namespace {

// The parallelism question travels as a flag beside the action because it is put much later, once
// the order and the files have passed their checks.
struct SettledAction {
    Action action = Action::kNone;
    bool ask_parallelism = false;
};

// An action given in the request skips the menu and so never leads to the parallelism question.
// Only the menu's apply-with-parallelism choice sets the flag, with the same kApply action as a
// plain apply.
SettledAction settle_action(const RunRequest& request, ui::Dialogs& dialogs) {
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

// Before anything runs: every --backend-config and --tfvars file is found for some selected
// folder (an error otherwise), and a --vars-file that no selected folder holds, which the
// plans would leave out, is said once.
bool environment_files_usable(const RunSettings& settings,
                              const std::vector<TerraformFolder>& folders,
                              const std::vector<std::optional<std::size_t>>& found) {
    // Entries with no matching folder are left out here, so the file lookups below deal with real
    // paths only.
    std::vector<std::string> paths;
    for (const std::optional<std::size_t>& position : found)
        if (position) paths.push_back(folders[*position].path);
    if (const std::optional<std::string> missing =
            file_found_nowhere({.backend_configs = settings.backend_configs,
                                .tfvars_files = settings.tfvars_files,
                                .clone_root = settings.clone_root},
                               paths)) {
        platform::log_error(*missing);
        return false;
    }
    // An absent or empty name, or a selection in which no folder was found, gives no warning. One
    // folder that admits the file is enough to keep quiet, and the warning itself does not stop
    // the run.
    if (settings.vars_file && !settings.vars_file->empty() && !paths.empty()) {
        bool held = false;
        for (const std::string& path : paths)
            held = held || vars_file_admitted(path, settings.vars_file);
        if (!held)
            platform::log_warning("Variables file " + visible_text(*settings.vars_file) +
                                  " (--vars-file) is in no selected folder: the plans run without "
                                  "it; --tfvars looks in the folders' parents too");
    }
    return true;
}

// Each entry's wave: 1 for what needs nothing in the run, else one more than the latest of
// what it waits for (the run's order holds no cycle).
void set_waves(const SelectionOrder& order, RunReport& report) {
    // Zero means "not worked out yet", which is unambiguous because real waves start at 1. If
    // entry 1 waits for 0, and entry 2 for both 0 and 1, the waves come out as 1, 2 and 3.
    std::vector<int> waves(order.waits_for.size(), 0);
    // Recurses through the prerequisites and stores each result, so entries may be visited in any
    // order and shared prerequisites are computed once. It ends only because the order has no
    // cycle; with one, the zero would never be replaced and the recursion would not stop.
    const std::function<int(std::size_t)> wave_of = [&](std::size_t entry) {
        if (waves[entry] == 0) {
            int wave = 1;
            for (const std::size_t before : order.waits_for[entry])
                wave = std::max(wave, wave_of(before) + 1);
            waves[entry] = wave;
        }
        return waves[entry];
    };
    for (std::size_t entry = 0; entry < waves.size() && entry < report.folders.size(); ++entry)
        report.folders[entry].wave = wave_of(entry);
}

}  // namespace

bool run_selection(const RunRequest& request, const std::string& repo_dir, ui::Dialogs& dialogs,
                   RunReport& report, const RunConfig& config) {
    const SettledAction settled = settle_action(request, dialogs);
    // Parallelism keeps its default here and may be replaced further down, so settings must stay
    // changeable until that question is answered.
    RunSettings settings{.action = settled.action,
                         .vars_file = request.vars_file,
                         .auto_approve = request.auto_approve,
                         .confirm = request.confirm,
                         .review = request.review,
                         .approve_digest = request.approve_digest,
                         .digest_key = request.digest_key,
                         .backend_configs = request.backend_configs,
                         .tfvars_files = request.tfvars_files,
                         .clone_root = repo_dir,
                         .workspace = request.workspace,
                         .create_workspace = request.create_workspace,
                         .origins = request.origins,
                         .colour = config.colour,
                         .terraform = config.terraform};
    report.action = action_word(settings.action);

    // The tree may have changed since the selection: chosen folders are found here by name.
    const std::vector<TerraformFolder> folders = find_terraform_folders(repo_dir);
    const ChosenFolders chosen(request.chosen_from);
    // Records are made before the first check that can fail, so a run refused early still reports
    // the folders that were asked for.
    report.folders.clear();
    for (const int index : request.folder_indexes) {
        report.folders.push_back({.index = index, .name = chosen.name_of(index, folders)});
    }
    if (folders.empty()) {
        platform::log_error("No Terraform folders found");
        return false;
    }
    // A folder that is not found keeps an empty slot instead of being dropped, which would shift
    // the later entries away from their records.
    std::vector<std::optional<std::size_t>> found;
    for (const int index : request.folder_indexes) found.push_back(chosen.find(index, folders));
    // A bad declaration or a cycle stops the run before any folder starts.
    const FolderDependencies dependencies =
        find_folder_dependencies(folders, {.vars_file = settings.vars_file,
                                           .files = {.backend_configs = settings.backend_configs,
                                                     .tfvars_files = settings.tfvars_files,
                                                     .clone_root = settings.clone_root},
                                           .workspace = settings.workspace});
    const std::optional<SelectionOrder> order = order_selection(
        folders, dependencies, found, settings.action, request.include_dependencies, report);
    if (!order) return false;
    if (!environment_files_usable(settings, folders, found)) return false;
    // Asked after the checks, so nobody answers for a run that is then refused. End of input is an
    // error here and does not fall back to the default.
    if (settled.ask_parallelism) {
        std::optional<std::string> parallelism = ask_parallelism();
        if (!parallelism) {
            platform::log_error("No answer at the parallelism prompt (end of input)");
            return false;
        }
        settings.parallelism = std::move(*parallelism);
    }

    // Paths are filled in after order_selection, which is given both the report and the found
    // folders along with the include_dependencies choice.
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i]) report.folders[i].path = folders[*found[i]].path;
    }
    set_waves(*order, report);
    // Plan-only runs and a cancelled menu take the ordinary path below even when a review was
    // requested.
    if ((settings.review || settings.approve_digest) &&
        (settings.action == Action::kApply || settings.action == Action::kDestroy)) {
        std::optional<ApprovedReview> approved;
        if (settings.approve_digest) {
            tl::expected<ApprovedReview, std::string> read =
                read_approved_review(*settings.approve_digest);
            if (!read) {
                platform::log_error("Cannot use --approve-digest: " + read.error());
                return false;
            }
            approved = std::move(*read);
        }
        // A key supplied with the request wins, and the environment is then not consulted.
        // Otherwise the key's origin word goes into the report before the key is moved into
        // settings.
        if (!settings.digest_key) {
            tl::expected<changes::DigestKey, std::string> key =
                changes::DigestKey::from_environment();
            if (!key) {
                platform::log_error(key.error());
                return false;
            }
            report.fingerprint_key = std::string(key->origin_word());
            settings.digest_key = std::move(*key);
        }
        // The approval is passed as a pointer into the local optional, which outlives the call;
        // null means no approved digest was given.
        return run_review({.folders = folders,
                           .folder_of = found,
                           .waits_for = order->waits_for,
                           .order = order->order,
                           .settings = settings,
                           .jobs = request.jobs,
                           .approved = approved ? &*approved : nullptr},
                          report);
    }
    // The waits-for lists keep the run's order even for a destroy; the last argument tells the
    // plan to put dependants first.
    Plan plan(order->waits_for, order->order, settings.action == Action::kDestroy);
    // Captures settings by reference, so they must outlive the runner and must not change once
    // folders start.
    const FolderWork work = [&settings](std::size_t, const TerraformFolder& folder,
                                        FolderContext& context) {
        return run_folder(folder, context, settings);
    };
    std::unique_ptr<FolderRunner> runner = make_folder_runner(folders, report, work, request.jobs);
    const bool all_succeeded =
        run_plan(plan, found, report, *runner, static_cast<std::size_t>(request.jobs));
    if (!plan.done()) return false;  // stopped early: no summary of what was not reached
    // The line is printed even when some folder failed, since the result is returned only
    // afterwards.
    if (settings.confirm && settings.action == Action::kPlanOnly) {
        std::vector<std::string> changed;
        for (const FolderRecord& record : report.folders) {
            if (record.reviewed_changes) changed.push_back(record.name);
        }
        report_planned_changes(changed);
    }
    return all_succeeded;
}

// Names keep the order and any repeats they arrive with. For "net" and "app" the line ends in
// "net, app", and an empty list gives "none", so the line always appears.
void report_planned_changes(const std::vector<std::string>& changed_folders) {
    std::vector<std::string> names;
    names.reserve(changed_folders.size());
    for (const std::string& name : changed_folders) names.push_back(visible_text(name));
    platform::log_info("Folders with changes: " +
                       (names.empty() ? std::string("none") : join(names, ", ")));
}
