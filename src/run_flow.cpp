// The folder run flow: settle the action, list the folders afresh, then run each selected
// folder's steps in turn.

#include <exception>
#include <stdexcept>

#include "folder_context.hpp"
#include "platform/console.hpp"
#include "platform/interrupt.hpp"
#include "platform/logging.hpp"
#include "progress_ticker.hpp"
#include "runner.hpp"

std::string TerraformRunner::_ask_parallelism() {
    platform::write_out("Enter parallelism value (default 10): ");
    const std::optional<std::string> answer = platform::read_line();
    if (!answer) throw std::runtime_error("no answer at the parallelism prompt (end of input)");
    return answer->empty() ? "10" : *answer;  // taken exactly as typed; Terraform judges it
}

namespace {

std::string action_word(const FolderPlan& plan) {
    if (plan.plan_only) return "plan_only";
    if (plan.destroy) return "destroy";
    if (plan.apply) return "apply";
    return "none";
}

}  // namespace

FolderEnd TerraformRunner::_run_folder(const TerraformFolder& folder, FolderContext& context,
                                       const FolderPlan& plan) {
    FolderRecord& record = context.record();
    const FolderScope scope(context);
    const double start_time = progress::now_seconds();
    const auto finish = [&](FolderResult result) {
        record.result = result;
        record.duration_seconds = progress::now_seconds() - start_time;
    };
    const auto step = [&](const char* name) { context.set_step(name); };
    const auto fail_at_step = [&] {
        record.failed_step = context.step();
        finish(FolderResult::kFailed);
    };

    platform::log_info("Selected folder: " + folder.name);
    platform::log_info("Folder path: " + folder.path);
    try {
        // A preparation step that fails stops the whole run.
        step("version");
        if (!check_terraform_installed()) return fail_at_step(), FolderEnd::kStopRun;
        step("validate");
        if (!validate_terraform_files(folder.path)) return fail_at_step(), FolderEnd::kStopRun;
        step("init");
        if (!run_terraform_init(folder.path)) return fail_at_step(), FolderEnd::kStopRun;
        step("plan");
        if (!run_terraform_plan(folder.path, plan.vars_file)) {
            return fail_at_step(), FolderEnd::kStopRun;
        }
        bool outcome = true;
        if (plan.plan_only) {
            platform::log_info("Plan completed successfully (no apply)");
        } else if (plan.destroy) {
            step("destroy");
            outcome = run_terraform_destroy(folder.path, plan.vars_file, plan.auto_approve);
        } else if (plan.apply) {
            step("apply");
            outcome = run_terraform_apply(folder.path, plan.vars_file, plan.auto_approve,
                                          plan.parallelism);
            if (!outcome) record.failed_step = "apply";
            // Registration follows every apply, also a failed one: part of it may exist.
            platform::log_info("Adding entries into DNS");
            step("dns");
            _register_dns();
        }
        if (outcome) {
            finish(FolderResult::kSucceeded);
        } else {
            if (!record.failed_step) record.failed_step = context.step();
            finish(FolderResult::kFailed);
        }
    } catch (const std::exception& error) {
        platform::log_error("Error in Terraform flow for folder " + folder.name + ": " +
                            error.what());
        // A failed apply stays the first failure when its DNS step fails as well.
        if (!record.failed_step) record.failed_step = context.step();
        finish(FolderResult::kFailed);
    } catch (const platform::Interrupted&) {
        finish(FolderResult::kCancelled);
        throw;
    }
    return FolderEnd::kContinue;
}

bool TerraformRunner::run_selected_folder(const std::vector<int>& folder_indexes, bool plan_only,
                                          bool apply, bool destroy,
                                          const std::optional<std::string>& vars_file,
                                          bool auto_approve) {
    RunReport own_report;
    RunReport& report = report_ != nullptr ? *report_ : own_report;

    bool ask_parallelism = false;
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
                    .parallelism = "10"};
    report.action = action_word(plan);

    // The selection's indexes refer to this fresh list.
    const std::vector<TerraformFolder> folders = find_terraform_subfolders();
    const auto valid = [&](int index) {
        return index >= 0 && static_cast<std::size_t>(index) < folders.size();
    };
    report.folders.clear();
    for (const int index : folder_indexes) {
        FolderRecord record{.index = index};
        if (valid(index)) {
            record.name = folders[static_cast<std::size_t>(index)].name;
            record.path = folders[static_cast<std::size_t>(index)].path;
        }
        report.folders.push_back(std::move(record));
    }
    if (folders.empty()) {
        platform::log_error("No Terraform folders found");
        return false;
    }
    if (ask_parallelism) plan.parallelism = _ask_parallelism();

    if (jobs_ > 1) {
        // Nothing starts unless the whole selection is valid: folders run side by side.
        for (const int index : folder_indexes) {
            if (!valid(index)) {
                platform::log_error("Invalid folder selection");
                return false;
            }
        }
        return _run_concurrently(folders, folder_indexes, report, plan);
    }

    bool all_succeeded = true;
    for (std::size_t i = 0; i < folder_indexes.size(); ++i) {
        const int index = folder_indexes[i];
        if (!valid(index)) {
            platform::log_error("Invalid folder selection");
            return false;
        }
        FolderRecord& record = report.folders[i];
        FolderContext context(record);
        if (_run_folder(folders[static_cast<std::size_t>(index)], context, plan) ==
            FolderEnd::kStopRun) {
            return false;
        }
        // A failed apply or destroy, or a caught error, must never end as overall success.
        all_succeeded = all_succeeded && record.result == FolderResult::kSucceeded;
    }
    return all_succeeded;
}
