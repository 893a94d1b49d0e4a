// The folder run flow: settle the action, list the folders afresh, then run each selected
// folder's steps in turn.

#include <exception>
#include <stdexcept>

#include "platform/console.hpp"
#include "platform/logging.hpp"
#include "platform/visible_text.hpp"
#include "runner.hpp"

std::string TerraformRunner::_ask_parallelism() {
    platform::write_out("Enter parallelism value (default 10): ");
    const std::optional<std::string> answer = platform::read_line();
    if (!answer) throw std::runtime_error("no answer at the parallelism prompt (end of input)");
    return answer->empty() ? "10" : *answer;  // taken exactly as typed; Terraform judges it
}

void TerraformRunner::remember_chosen_from(const std::vector<TerraformFolder>& folders) {
    std::vector<std::string> names;
    names.reserve(folders.size());
    for (const auto& folder : folders) names.push_back(folder.name);
    chosen_names_ = std::move(names);
}

// The position in the fresh list of the folder chosen as `index`; nothing when there is none.
std::optional<std::size_t> TerraformRunner::_find_chosen(
    int index, const std::vector<TerraformFolder>& folders) {
    const std::size_t count = chosen_names_ ? chosen_names_->size() : folders.size();
    if (index < 0 || static_cast<std::size_t>(index) >= count) return std::nullopt;
    const auto chosen = static_cast<std::size_t>(index);
    if (!chosen_names_) return chosen;

    const std::string& name = (*chosen_names_)[chosen];
    for (std::size_t at = 0; at < folders.size(); ++at) {
        if (folders[at].name != name) continue;
        if (at != chosen) {
            platform::log_warning("Folder " + platform::visible_text(name) + " moved from index " +
                                  std::to_string(chosen) + " to " + std::to_string(at) +
                                  " since it was chosen; running it by its name");
        }
        return at;
    }
    platform::log_error("Folder " + platform::visible_text(name) +
                        " was chosen but is no longer in the repository");
    return std::nullopt;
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

    // The tree may have changed since the selection: chosen folders are found here by name.
    const std::vector<TerraformFolder> folders = find_terraform_subfolders();
    if (folders.empty()) {
        platform::log_error("No Terraform folders found");
        return false;
    }
    const std::string parallelism = ask_parallelism ? _ask_parallelism() : "10";

    bool all_succeeded = true;
    std::vector<std::string> changed_folders;  // reviewed plan-only runs report them
    for (const int index : folder_indexes) {
        const std::optional<std::size_t> position = _find_chosen(index, folders);
        if (!position) {
            platform::log_error("Invalid folder selection");
            return false;
        }
        const TerraformFolder& folder = folders[*position];
        platform::log_info("Selected folder: " + platform::visible_text(folder.name));
        platform::log_info("Folder path: " + platform::visible_text(folder.path));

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
            // The description stays as it is: it may carry the DNS tool's own words, which
            // pass through like Terraform's. The steps escape the names in theirs.
            platform::log_error("Error in Terraform flow for folder " +
                                platform::visible_text(folder.name) + ": " + error.what());
            outcome = false;
        }
        // A failed apply or destroy, or a caught error, must never end as overall success.
        all_succeeded = all_succeeded && outcome;
    }
    if (confirm && plan_only) report_planned_changes(changed_folders);
    return all_succeeded;
}
