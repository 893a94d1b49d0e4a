// The folder run flow: settle the action, list the folders afresh, then run each selected
// folder's steps in turn.

#include <exception>
#include <stdexcept>

#include "folder_context.hpp"
#include "platform/console.hpp"
#include "platform/interrupt.hpp"
#include "platform/logging.hpp"
#include "platform/visible_text.hpp"
#include "progress_ticker.hpp"
#include "runner.hpp"

// End of input throws instead of falling back to 10, so a closed terminal never counts as consent
// to the default. run_selected_folder() calls this outside the guard in _run_folder(), so the
// throw ends the run before a folder has started.
std::string TerraformRunner::_ask_parallelism() {
    platform::write_out("Enter parallelism value (default 10): ");
    const std::optional<std::string> answer = platform::read_line();
    if (!answer) throw std::runtime_error("no answer at the parallelism prompt (end of input)");
    return answer->empty() ? "10" : *answer;  // taken exactly as typed; Terraform judges it
}

namespace {

// The order of the tests settles flags that are set together, and _run_folder() ranks them the
// same way: with apply and destroy both true, both places choose destroy. "none" is reached when
// no flag is set, for instance after a menu that gave no action; such folders are still planned.
std::string action_word(const FolderPlan& plan) {
    if (plan.plan_only) return "plan_only";
    if (plan.destroy) return "destroy";
    if (plan.apply) return "apply";
    return "none";
}

}  // namespace

// Gives kStopRun when version, validate, init or plan answers with failure. A failed apply or
// destroy, or a caught std::exception, gives kContinue and shows only in record.result, so the
// caller has to look at both.
FolderEnd TerraformRunner::_run_folder(const TerraformFolder& folder, FolderContext& context,
                                       const FolderPlan& plan) {
    FolderRecord& record = context.record();
    const FolderScope scope(context);
    const double start_time = progress::now_seconds();
    // Result and duration are written together, and each way out goes through here: the early
    // failures, the normal end and both handlers. A new early return must call it too, or the
    // record stays without its outcome.
    const auto finish = [&](FolderResult result) {
        record.result = result;
        record.duration_seconds = progress::now_seconds() - start_time;
    };
    const auto step = [&](const char* name) { context.set_step(name); };
    // Blames the step last named through step(), so each step() call has to come before the work
    // it names.
    const auto fail_at_step = [&] {
        record.failed_step = context.step();
        finish(FolderResult::kFailed);
    };

    platform::log_info("Selected folder: " + platform::visible_text(folder.name));
    platform::log_info("Folder path: " + platform::visible_text(folder.path));
    try {
        // A preparation step that fails stops the whole run.
        step("version");
        // The comma runs fail_at_step() first and then yields kStopRun, so the record is complete
        // before the caller sees the answer.
        if (!check_terraform_installed()) return fail_at_step(), FolderEnd::kStopRun;
        step("validate");
        if (!validate_terraform_files(folder.path)) return fail_at_step(), FolderEnd::kStopRun;
        step("init");
        if (!run_terraform_init(folder.path)) return fail_at_step(), FolderEnd::kStopRun;
        step("plan");
        FolderResult outcome = FolderResult::kSucceeded;
        if (plan.confirm) {
            // plan_only outranks the other two flags. The value also goes in as the `save`
            // argument below, so a plan-only review asks for no plan file.
            const bool changes_wanted = !plan.plan_only && (plan.apply || plan.destroy);
            const ReviewedPlan reviewed =
                run_terraform_saved_plan(folder.path, plan.vars_file, plan.destroy, changes_wanted);
            if (reviewed.verdict == ReviewedPlan::Verdict::kFailed) {
                return fail_at_step(), FolderEnd::kStopRun;
            }
            record.reviewed_changes = reviewed.verdict == ReviewedPlan::Verdict::kChanges;
            if (plan.plan_only) platform::log_info("Plan completed successfully (no apply)");
            if (changes_wanted) {
                // The step is renamed before the call so that a failure or a throw in
                // _apply_reviewed_plan() is charged to the apply or destroy, not to the plan that
                // already succeeded.
                step(plan.destroy ? "destroy" : "apply");
                outcome = _apply_reviewed_plan(folder, reviewed, plan.destroy, plan.parallelism);
            }
        } else if (!run_terraform_plan(folder.path, plan.vars_file)) {
            return fail_at_step(), FolderEnd::kStopRun;
        } else if (plan.plan_only) {
            platform::log_info("Plan completed successfully (no apply)");
        } else if (plan.destroy) {
            step("destroy");
            if (!run_terraform_destroy(folder.path, plan.vars_file, plan.auto_approve)) {
                outcome = FolderResult::kFailed;
            }
        } else if (plan.apply) {
            step("apply");
            if (!run_terraform_apply(folder.path, plan.vars_file, plan.auto_approve,
                                     plan.parallelism)) {
                outcome = FolderResult::kFailed;
                // Noted at once because step("dns") follows: the general check after the branches
                // would otherwise find "dns" as the current step and blame the wrong one. If the
                // apply succeeds and _register_dns() throws, this is still unset and the handler
                // records "dns".
                record.failed_step = "apply";
            }
            // Registration follows every apply, also a failed one: part of it may exist.
            platform::log_info("Adding entries into DNS");
            step("dns");
            _register_dns();
        }
        // Covers the failures that did not name their step themselves: a destroy, or an apply or
        // destroy of a reviewed plan.
        if (outcome == FolderResult::kFailed && !record.failed_step) {
            record.failed_step = context.step();
        }
        finish(outcome);
    } catch (const std::exception& error) {
        // The description stays as it is: it may carry the DNS tool's own words, which pass
        // through like Terraform's. The steps escape the names in theirs.
        platform::log_error("Error in Terraform flow for folder " +
                            platform::visible_text(folder.name) + ": " + error.what());
        // A failed apply stays the first failure when its DNS step fails as well.
        if (!record.failed_step) record.failed_step = context.step();
        // Control then falls through to kContinue, so the next selected folder still runs after
        // this one's exception.
        finish(FolderResult::kFailed);
    } catch (const platform::Interrupted&) {
        // This handler is reached only as long as Interrupted does not derive from std::exception;
        // otherwise the one above would swallow it. The rethrow keeps the remaining folders from
        // starting.
        finish(FolderResult::kCancelled);
        throw;
    }
    return FolderEnd::kContinue;
}

// An empty list is remembered too, and then no index is valid. That differs from never calling
// this, where indexes refer to the fresh list.
void TerraformRunner::remember_chosen_from(const std::vector<TerraformFolder>& folders) {
    std::vector<std::string> names;
    names.reserve(folders.size());
    for (const auto& folder : folders) names.push_back(folder.name);
    chosen_names_ = std::move(names);
}

// The name of the folder chosen as `index`, without a message; empty when there is none.
std::string TerraformRunner::_chosen_name(int index,
                                          const std::vector<TerraformFolder>& folders) const {
    // Tested before the cast, since -1 as std::size_t would be a huge position. Remembered names
    // come first, so a folder that has since vanished still appears by name in the report.
    if (index < 0) return {};
    const auto chosen = static_cast<std::size_t>(index);
    if (chosen_names_) return chosen < chosen_names_->size() ? (*chosen_names_)[chosen] : "";
    return chosen < folders.size() ? folders[chosen].name : "";
}

// The position in the fresh list of the folder chosen as `index`; nothing when there is none.
std::optional<std::size_t> TerraformRunner::_find_chosen(
    int index, const std::vector<TerraformFolder>& folders) {
    // The bound comes from the list the index was chosen from, not the fresh one. With a, b, c
    // remembered and b, c found now, index 2 is in range, means c and gives position 1 with a
    // warning; index 0 means a, which is gone, and gives nothing.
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
    RunReport own_report;
    RunReport& report = report_ != nullptr ? *report_ : own_report;

    bool ask_parallelism = false;
    // The menu is asked only when the caller set no action. Without an answer the comparisons are
    // all false and the flags stay unset; "apply_p" is an apply whose parallelism is asked for
    // later.
    if (!plan_only && !apply && !destroy) {
        const std::optional<std::string> action = _choose_action();
        apply = action == "apply" || action == "apply_p";
        ask_parallelism = action == "apply_p";
        destroy = action == "destroy";
        plan_only = action == "plan_only";
    }
    FolderPlan plan{.plan_only = plan_only,
                    .apply = apply,
                    .destroy = destroy,
                    .vars_file = vars_file,
                    .auto_approve = auto_approve,
                    .confirm = confirm,
                    .parallelism = "10"};
    report.action = action_word(plan);

    // The tree may have changed since the selection: chosen folders are found here by name.
    const std::vector<TerraformFolder> folders = find_terraform_subfolders();
    // One record per index, in selection order and before the first folder runs, so
    // report.folders[i] belongs to folder_indexes[i] from here on. An index given twice gets two
    // records. The loop further down holds references into this vector, so it must not grow there.
    report.folders.clear();
    for (const int index : folder_indexes) {
        FolderRecord record{.index = index};
        record.name = _chosen_name(index, folders);
        report.folders.push_back(std::move(record));
    }
    if (folders.empty()) {
        platform::log_error("No Terraform folders found");
        return false;
    }
    if (ask_parallelism) plan.parallelism = _ask_parallelism();

    if (jobs_ > 1) {
        // Nothing starts unless the whole selection is found: folders run side by side.
        std::vector<std::size_t> positions;
        for (const int index : folder_indexes) {
            const std::optional<std::size_t> position = _find_chosen(index, folders);
            if (!position) {
                platform::log_error("Invalid folder selection");
                return false;
            }
            // positions.size() is the place of the index being handled, as its position is pushed
            // only afterwards: for the third index it is 2, and folders[2] gets the path.
            report.folders[positions.size()].path = folders[*position].path;
            positions.push_back(*position);
        }
        return _run_concurrently(folders, positions, report, plan);
    }

    bool all_succeeded = true;
    // Here each folder is looked up just before its turn, so a bad index stops the run after
    // earlier folders have finished. With three folders and the selection 0, 5, folder 0 runs and
    // then the answer is false; with jobs_ above 1 neither would start.
    for (std::size_t i = 0; i < folder_indexes.size(); ++i) {
        const std::optional<std::size_t> position = _find_chosen(folder_indexes[i], folders);
        if (!position) {
            platform::log_error("Invalid folder selection");
            return false;
        }
        FolderRecord& record = report.folders[i];
        record.path = folders[*position].path;
        FolderContext context(record);
        if (_run_folder(folders[*position], context, plan) == FolderEnd::kStopRun) {
            return false;
        }
        // A failed apply or destroy, or a caught error, must never end as overall success.
        all_succeeded = all_succeeded && ended_well(record.result);
    }
    // plan_only may come from the menu by now, so a plan-only choice made there is reported as
    // well. A run stopped early has already returned and prints no such line.
    if (confirm && plan_only) {
        std::vector<std::string> changed;
        for (const FolderRecord& record : report.folders) {
            if (record.reviewed_changes) changed.push_back(record.name);
        }
        report_planned_changes(changed);
    }
    return all_succeeded;
}
