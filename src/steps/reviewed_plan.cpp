#include "steps/reviewed_plan.hpp"

#include "platform/process/process.hpp"
#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "platform/terminal/visible_text.hpp"
#include "steps/apply_destroy.hpp"
#include "steps/failure_hints.hpp"
#include "steps/review_text.hpp"
#include "steps/run_directory.hpp"
#include "steps/terraform_command.hpp"

namespace {

// Terraform's -detailed-exitcode: 0 no changes, 2 changes, anything else a failure.
constexpr int kNoChanges = 0;
constexpr int kChanges = 2;

std::vector<std::string> saved_plan_arguments(const std::string& folder_path,
                                              const std::optional<std::string>& vars_file,
                                              const std::vector<std::string>& var_files,
                                              bool destroy, const SavedPlanFile* file) {
    std::vector<std::string> argv{"terraform", "plan"};
    if (destroy) argv.emplace_back("-destroy");
    if (file != nullptr) argv.push_back("-out=" + file->path());
    argv.emplace_back("-detailed-exitcode");
    add_colour_flag(argv);
    if (vars_file_admitted(folder_path, vars_file)) {
        argv.emplace_back("-var-file");
        argv.push_back(*vars_file);
    }
    append_var_files(argv, var_files);
    return argv;
}

// A saved plan asks nothing, and the operator has approved it: its apply gets what an apply
// with auto-approve gets, the operator's standard input (Terraform runs without the
// terminal, so reading it never stops Terraform).
platform::CommandOptions saved_plan_options(const std::string& folder_path) {
    return in_folder(folder_path, false, true);
}

}  // namespace

ReviewedPlan run_saved_plan(const std::string& folder_path,
                            const std::optional<std::string>& vars_file, bool destroy, bool save,
                            const std::vector<std::string>& var_files) {
    ReviewedPlan plan;
    plan.outcome = run_step({
        .folder = folder_path,
        .running_message = "Running terraform plan...",
        .on_start =
            [&] {
                if (save) plan.file.emplace();
            },
        .arguments =
            [&] {
                return saved_plan_arguments(folder_path, vars_file, var_files, destroy,
                                            plan.file ? &*plan.file : nullptr);
            },
        .options = in_folder_without_prompts(folder_path, true),
        .success_statuses = {kNoChanges, kChanges},
        // Go's runtime also exits with 2, on a fatal error or SIGQUIT: only a plan Terraform
        // summed up, and wrote whole where it was asked to, has changes.
        .accepted =
            [&](const platform::CommandResult& result) {
                return result.exit_status != kChanges ||
                       (scan_output(result, CountsFrom::kPlan).plan_summary_seen() &&
                        (!plan.file || plan.file->written()));
            },
        .counts_from = CountsFrom::kPlan,
        .on_success =
            [](const platform::CommandResult& result) {
                platform::log_info("Terraform plan completed successfully");
                show_output_for_review("Plan output:", result);
            },
        .failed_prefix = "Terraform plan failed: ",
        .error_prefix = "Error running terraform plan: ",
        .on_failure =
            [&](const platform::CommandResult& result) {
                log_failure_hints(folder_path, result.stderr_text);
            },
    });
    if (!plan.outcome) {
        plan.file.reset();
        return plan;
    }
    plan.verdict = plan.outcome.result.exit_status == kChanges ? ReviewedPlan::Verdict::kChanges
                                                               : ReviewedPlan::Verdict::kNoChanges;
    plan.outcome.drifted =
        terraform_style().detailed_exitcode && plan.verdict == ReviewedPlan::Verdict::kChanges;
    return plan;
}

StepOutcome apply_saved_plan(const std::string& folder_path, const SavedPlanFile& plan,
                             const std::string& parallelism) {
    return apply_with_progress(
        folder_path,
        [&]() -> std::vector<std::string> {
            std::vector<std::string> argv{"terraform", "apply", "-parallelism=" + parallelism};
            add_colour_flag(argv);
            argv.push_back(plan.path());
            return argv;
        },
        saved_plan_options(folder_path));
}

StepOutcome destroy_saved_plan(const std::string& folder_path, const SavedPlanFile& plan) {
    return timed_destroy(
        folder_path,
        [&]() -> std::vector<std::string> {
            std::vector<std::string> argv{"terraform", "apply"};
            add_colour_flag(argv);
            argv.push_back(plan.path());
            return argv;
        },
        saved_plan_options(folder_path));
}
