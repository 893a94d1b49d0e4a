// The folder run flow: settle the action, list the folders afresh, then run each selected
// folder's steps in turn.

#include <exception>
#include <stdexcept>

#include "platform/console.hpp"
#include "platform/logging.hpp"
#include "runner.hpp"

std::string TerraformRunner::_ask_parallelism() {
    platform::write_out("Enter parallelism value (default 10): ");
    const std::optional<std::string> answer = platform::read_line();
    if (!answer) throw std::runtime_error("no answer at the parallelism prompt (end of input)");
    return answer->empty() ? "10" : *answer;  // taken exactly as typed; Terraform judges it
}

bool TerraformRunner::run_selected_folder(const std::vector<int>& folder_indexes, bool plan_only,
                                          bool apply, bool destroy,
                                          const std::optional<std::string>& vars_file,
                                          bool auto_approve, bool confirm) {
    bool ask_parallelism = false;
    if (!plan_only && !apply && !destroy) {
        const std::optional<std::string> action = _choose_action();
        apply = action == "apply" || action == "apply_p";
        ask_parallelism = action == "apply_p";
        destroy = action == "destroy";
        plan_only = action == "plan_only";
    }

    // The selection's indexes refer to this fresh list.
    const std::vector<TerraformFolder> folders = find_terraform_subfolders();
    if (folders.empty()) {
        platform::log_error("No Terraform folders found");
        return false;
    }
    const std::string parallelism = ask_parallelism ? _ask_parallelism() : "10";

    bool all_succeeded = true;
    std::vector<std::string> changed_folders;  // reviewed plan-only runs report them
    for (const int index : folder_indexes) {
        if (index < 0 || static_cast<std::size_t>(index) >= folders.size()) {
            platform::log_error("Invalid folder selection");
            return false;
        }
        const TerraformFolder& folder = folders[static_cast<std::size_t>(index)];
        platform::log_info("Selected folder: " + folder.name);
        platform::log_info("Folder path: " + folder.path);

        bool outcome = true;
        try {
            if (!check_terraform_installed()) return false;
            if (!validate_terraform_files(folder.path)) return false;
            if (!run_terraform_init(folder.path)) return false;
            if (confirm) {
                const bool changes_wanted = !plan_only && (apply || destroy);
                const ReviewedPlan plan =
                    run_terraform_saved_plan(folder.path, vars_file, destroy, changes_wanted);
                if (plan.verdict == ReviewedPlan::Verdict::kFailed) return false;
                if (plan.verdict == ReviewedPlan::Verdict::kChanges)
                    changed_folders.push_back(folder.name);
                if (plan_only) platform::log_info("Plan completed successfully (no apply)");
                if (changes_wanted)
                    outcome = _apply_reviewed_plan(folder, plan, destroy, parallelism) !=
                              StepOutcome::kFailed;
            } else if (!run_terraform_plan(folder.path, vars_file)) {
                return false;
            } else if (plan_only) {
                platform::log_info("Plan completed successfully (no apply)");
            } else if (destroy) {
                outcome = run_terraform_destroy(folder.path, vars_file, auto_approve);
            } else if (apply) {
                outcome = run_terraform_apply(folder.path, vars_file, auto_approve, parallelism);
                // Registration follows every apply, also a failed one: part of it may exist.
                platform::log_info("Adding entries into DNS");
                _register_dns();
            }
        } catch (const std::exception& error) {
            platform::log_error("Error in Terraform flow for folder " + folder.name + ": " +
                                error.what());
            outcome = false;
        }
        // A failed apply or destroy, or a caught error, must never end as overall success.
        all_succeeded = all_succeeded && outcome;
    }
    if (confirm && plan_only) report_planned_changes(changed_folders);
    return all_succeeded;
}
