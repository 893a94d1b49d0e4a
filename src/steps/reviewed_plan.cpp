/*
 * Makes the plan an operator reviews and later applies that same plan from its file.
 * run_saved_plan adapts the shared plan command with callbacks that work on one ReviewedPlan:
 * on_start creates the file, arguments passes its path to Terraform, and accepted checks that it
 * was written. The file therefore has to exist before the arguments are built. apply_saved_plan
 * and destroy_saved_plan both run terraform apply on such a file and differ in the runner they go
 * through.
 */
#include "steps/reviewed_plan.hpp"

#include "command/signal_ending.hpp"
#include "platform/process/process.hpp"
#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "steps/apply_destroy.hpp"
#include "steps/preparation_steps.hpp"
#include "steps/review_text.hpp"
#include "steps/terraform_command.hpp"
#include "text/visible_text.hpp"

namespace {

// Terraform's -detailed-exitcode: 0 no changes, 2 changes, anything else a failure.
constexpr int kNoChanges = 0;
constexpr int kChanges = kPlanHasChanges;

std::vector<std::string> saved_plan_arguments(const TerraformStyle& style,
                                              const std::string& folder_path,
                                              const std::optional<std::string>& vars_file,
                                              const std::vector<std::string>& var_files,
                                              bool destroy, const SavedPlanFile* file) {
    std::vector<std::string> argv{"terraform", "plan"};
    if (destroy) argv.emplace_back("-destroy");
    if (file != nullptr) argv.push_back("-out=" + file->path());
    // Given whatever the style says, because the verdict is read from the exit status; the style
    // decides only whether the outcome counts as drifted.
    argv.emplace_back("-detailed-exitcode");
    add_colour_flag(argv, style);
    if (vars_file_admitted(folder_path, vars_file)) {
        argv.emplace_back("-var-file");
        argv.push_back(*vars_file);
    }
    // After vars_file, since Terraform lets a later -var-file override an earlier one.
    append_var_files(argv, var_files);
    return argv;
}

// A saved plan asks nothing, and the operator has approved it: its apply gets what an apply
// with auto-approve gets, the operator's standard input (Terraform runs without the
// terminal, so reading it never stops Terraform).
platform::CommandOptions saved_plan_options(const TerraformSettings& terraform,
                                            const std::string& folder_path) {
    return in_folder(terraform, folder_path, false, true);
}

}  // namespace

// The callbacks hold plan, argv and step by reference, so the step has to run before this function
// returns. Without `save`, plan.file stays empty and no -out is passed.
ReviewedPlan run_saved_plan(const TerraformSettings& terraform, const std::string& folder_path,
                            const std::optional<std::string>& vars_file, bool destroy, bool save,
                            const std::vector<std::string>& var_files, const StepSeams& seams) {
    ReviewedPlan plan;
    StepCommand step = plan_command(terraform, folder_path, show_output_for_review);
    step.runner = seams.commands;
    step.on_start = [&]() -> Expected<void> {
        if (!save) return {};
        Expected<SavedPlanFile> file = SavedPlanFile::make(terraform.run_directory);
        if (!file) return tl::unexpected(std::move(file.error()));
        plan.file.emplace(std::move(*file));
        return {};
    };
    // Kept outside the callback so that report_failed can still name the command when a signal
    // ended it.
    std::vector<std::string> argv;
    step.arguments = [&] {
        argv = saved_plan_arguments(terraform.style, folder_path, vars_file, var_files, destroy,
                                    plan.file ? &*plan.file : nullptr);
        return argv;
    };
    step.success_statuses = {kNoChanges, kChanges};
    // What is reviewed is the whole plan: only the free space bounds it, and a plan cut for
    // space is refused, never shown in part and asked about.
    step.options.stdout_limit = 0;
    // A plan with changes is one only when it was also written whole where it was asked to.
    step.accepted = [&, summed_up = step.accepted](const platform::CommandResult& result) {
        // summed_up is the check plan_command set, copied before it is replaced here. With status
        // 2, a complete output and a file that was not written, the plan is refused; with status 0
        // the file is not looked at, as there is nothing to apply.
        return summed_up(result) && result.stdout_gap.empty() &&
               (result.exit_status != kChanges || !plan.file || plan.file->written());
    };
    step.report_failed = [&](const platform::CommandResult& result) {
        // Lost output is the cause to report only when Terraform itself ended with 0 or 2. With
        // status 1 and a gap, Terraform's own failure is reported instead.
        if (result.stdout_gap.empty() ||
            (result.exit_status != kNoChanges && result.exit_status != kChanges)) {
            std::string made;
            platform::log_error(message("Terraform plan failed: ", failure_text(result, made)));
            report_signal_ending(argv, result.exit_status);
            return;
        }
        platform::log_error(
            "The plan of " + visible_text(folder_path) +
            " is too large to be shown whole for review: Terraform's output is kept to a quarter "
            "of the free space on the file system of " +
            visible_text(step.options.output_dir.value_or(".")) + " (" +
            std::to_string(result.stdout_kept >> 20) +
            " MiB), so that its states keep room; nothing is applied. Make room there, or "
            "give --spool-dir a larger file system");
    };
    plan.outcome = run_step(step);
    if (!plan.outcome) {
        // A plan that was not accepted must not leave the caller a file to apply.
        plan.file.reset();
        return plan;
    }
    // Only 0 and 2 are success statuses, so whatever is not 2 here means no changes.
    plan.verdict = plan.outcome.result.exit_status == kChanges ? ReviewedPlan::Verdict::kChanges
                                                               : ReviewedPlan::Verdict::kNoChanges;
    plan.outcome.drifted =
        terraform.style.detailed_exitcode && plan.verdict == ReviewedPlan::Verdict::kChanges;
    return plan;
}

StepOutcome apply_saved_plan(const TerraformSettings& terraform, const std::string& folder_path,
                             const SavedPlanFile& plan, const std::string& parallelism,
                             const StepSeams& seams) {
    return apply_with_progress(
        folder_path,
        [&]() -> std::vector<std::string> {
            std::vector<std::string> argv{"terraform", "apply", "-parallelism=" + parallelism};
            add_colour_flag(argv, terraform.style);
            // The path comes last because Terraform expects its options before the plan file. No
            // variable files are given: the saved plan already holds the values it was made with.
            argv.push_back(plan.path());
            return argv;
        },
        saved_plan_options(terraform, folder_path), seams);
}

StepOutcome destroy_saved_plan(const TerraformSettings& terraform, const std::string& folder_path,
                               const SavedPlanFile& plan, const StepSeams& seams) {
    return timed_destroy(
        folder_path,
        [&]() -> std::vector<std::string> {
            // `apply` carries out the destruction because the file records a plan made with
            // -destroy, so `plan` has to come from a run_saved_plan call with `destroy` set. No
            // -parallelism is passed, which leaves Terraform's default.
            std::vector<std::string> argv{"terraform", "apply"};
            add_colour_flag(argv, terraform.style);
            argv.push_back(plan.path());
            return argv;
        },
        saved_plan_options(terraform, folder_path), seams);
}
