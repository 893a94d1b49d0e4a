// Reviewed runs (--confirm): the plan is saved to a file and shown, the operator is asked at
// the terminal, and exactly the plan that was shown is applied, or nothing.

#include <exception>

#include "apply_destroy.hpp"
#include "failure_hints.hpp"
#include "folder_context.hpp"
#include "platform/console.hpp"
#include "platform/file_system.hpp"
#include "platform/logging.hpp"
#include "platform/process.hpp"
#include "platform/visible_text.hpp"
#include "review_text.hpp"
#include "runner.hpp"
#include "signal_ending.hpp"
#include "terraform_command.hpp"

namespace {

// Terraform's -detailed-exitcode: 0 no changes, 2 changes, anything else a failure.
constexpr int kNoChanges = 0;
constexpr int kChanges = 2;

std::vector<std::string> saved_plan_arguments(const std::string& folder_path,
                                              const std::optional<std::string>& vars_file,
                                              bool destroy, const SavedPlanFile* file) {
    std::vector<std::string> argv{"terraform", "plan"};
    if (destroy) argv.emplace_back("-destroy");
    if (file != nullptr) argv.push_back("-out=" + file->path());
    argv.emplace_back("-detailed-exitcode");
    if (vars_file_admitted(folder_path, vars_file)) {
        argv.emplace_back("-var-file");
        argv.push_back(*vars_file);
    }
    return argv;
}

// A saved plan asks nothing: its standard input ends at once, so no question can wait unseen.
platform::CommandOptions saved_plan_options(const std::string& folder_path) {
    return {.working_dir = folder_path,
            .stdin_text = std::string(),
            .extra_environment = {},
            .spool_stdout = true};
}

}  // namespace

ReviewedPlan TerraformRunner::run_terraform_saved_plan(const std::string& folder_path,
                                                       const std::optional<std::string>& vars_file,
                                                       bool destroy, bool save) {
    ReviewedPlan plan;
    try {
        platform::check_enterable_directory(folder_path);
        platform::log_info("Running terraform plan...");
        if (save) plan.file.emplace();
        const std::vector<std::string> argv = saved_plan_arguments(
            folder_path, vars_file, destroy, plan.file ? &*plan.file : nullptr);
        const platform::CommandResult result =
            platform::run_command(argv, in_folder_without_prompts(folder_path, true));
        ChangeCountScanner summary = scan_output(result, CountsFrom::kPlan);
        // Go's runtime also exits with 2, on a fatal error or SIGQUIT: only a plan Terraform
        // summed up, and wrote whole where it was asked to, has changes.
        const bool changes = result.exit_status == kChanges && summary.plan_summary_seen() &&
                             (!plan.file || plan.file->written());
        if (result.exit_status != kNoChanges && !changes) {
            platform::log_error(message("Terraform plan failed: ", result.stderr_text));
            report_signal_ending(argv, result.exit_status);
            log_failure_hints(folder_path, result.stderr_text);
            plan.file.reset();
            return plan;
        }
        platform::log_info("Terraform plan completed successfully");
        folder_context::note_counts(summary.counts());
        show_output_for_review("Plan output:", result);
        plan.verdict =
            changes ? ReviewedPlan::Verdict::kChanges : ReviewedPlan::Verdict::kNoChanges;
    } catch (const std::exception& error) {
        platform::log_error(message("Error running terraform plan: ", error.what()));
        plan.file.reset();
    }
    return plan;
}

bool TerraformRunner::_confirm_changes(const TerraformFolder& folder, bool destroy) {
    const std::string name = platform::visible_text(folder.name);
    // Keys pressed while the plan ran were typed before anyone saw it: they answer nothing.
    platform::discard_typed_ahead();
    platform::write_out((destroy ? "Destroy these resources in " : "Apply these changes to ") +
                        name + "? Only 'yes' will be accepted: ");
    const std::optional<std::string> answer = platform::read_line();
    if (!answer) platform::write_out("\n");  // end of input: the next line starts afresh
    return answer == "yes";
}

bool TerraformRunner::run_terraform_apply_saved(const std::string& folder_path,
                                                const SavedPlanFile& plan,
                                                const std::string& parallelism) {
    return apply_with_progress(
        folder_path,
        [&]() -> std::vector<std::string> {
            return {"terraform", "apply", "-parallelism=" + parallelism, plan.path()};
        },
        saved_plan_options(folder_path));
}

bool TerraformRunner::run_terraform_destroy_saved(const std::string& folder_path,
                                                  const SavedPlanFile& plan) {
    return timed_destroy(
        folder_path,
        [&]() -> std::vector<std::string> {
            return {"terraform", "apply", plan.path()};
        },
        saved_plan_options(folder_path));
}

FolderResult TerraformRunner::_apply_reviewed_plan(const TerraformFolder& folder,
                                                   const ReviewedPlan& plan, bool destroy,
                                                   const std::string& parallelism) {
    const std::string name = platform::visible_text(folder.name);
    const char* action = destroy ? "destroy" : "apply";
    if (plan.verdict == ReviewedPlan::Verdict::kNoChanges || !plan.file) {
        platform::log_info("No changes in " + name + ": nothing to " + action);
        return FolderResult::kSucceeded;
    }
    if (!_confirm_changes(folder, destroy)) {
        platform::log_warning("Skipped " + name + ": the answer was not 'yes', so nothing was " +
                              (destroy ? "destroyed" : "applied"));
        return FolderResult::kSkipped;
    }
    if (destroy) {
        return run_terraform_destroy_saved(folder.path, *plan.file) ? FolderResult::kSucceeded
                                                                    : FolderResult::kFailed;
    }
    const bool applied = run_terraform_apply_saved(folder.path, *plan.file, parallelism);
    // Registration follows every apply, also a failed one, as in a run without review.
    platform::log_info("Adding entries into DNS");
    _register_dns();
    return applied ? FolderResult::kSucceeded : FolderResult::kFailed;
}

void report_planned_changes(const std::vector<std::string>& changed_folders) {
    std::string names;
    for (const std::string& name : changed_folders)
        names += (names.empty() ? "" : ", ") + platform::visible_text(name);
    platform::log_info("Folders with changes: " + (names.empty() ? std::string("none") : names));
}
