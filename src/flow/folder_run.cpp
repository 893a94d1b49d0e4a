#include "flow/folder_run.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "command/step_heartbeat.hpp"
#include "flow/folder_backend.hpp"
#include "model/environment_files.hpp"
#include "plan/provider_needs.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/terminal/logging.hpp"
#include "report/run_digest.hpp"
#include "steps/apply_destroy.hpp"
#include "steps/dns_registration.hpp"
#include "steps/plan_json.hpp"
#include "steps/preparation_steps.hpp"
#include "steps/progress_ticker.hpp"
#include "steps/reviewed_plan.hpp"
#include "steps/terraform_command.hpp"
#include "steps/terraform_environment.hpp"
#include "steps/workspace_steps.hpp"
#include "text/visible_text.hpp"
#include "ui/confirm_prompt.hpp"

namespace {

// After a reviewed plan: nothing when it has no changes, else the question, then the saved
// plan applied (and registered) or destroyed, or the folder skipped. Skipped is neither a
// success nor a failure of the run.
FolderResult apply_reviewed_plan(const TerraformFolder& folder, FolderContext& context,
                                 const ReviewedPlan& plan, bool destroy,
                                 const RunSettings& settings) {
    const std::string name = visible_text(folder.name);
    const char* action = destroy ? "destroy" : "apply";
    if (plan.verdict == ReviewedPlan::Verdict::kNoChanges || !plan.file) {
        platform::log_info("No changes in " + name + ": nothing to " + action);
        return FolderResult::kSucceeded;
    }
    if (!confirm_changes(folder.name, destroy)) {
        platform::log_warning("Skipped " + name + ": the answer was not 'yes', so nothing was " +
                              (destroy ? "destroyed" : "applied"));
        return FolderResult::kSkipped;
    }
    return change_then_register(context, destroy, [&] {
        return destroy ? destroy_saved_plan(settings.terraform, folder.path, *plan.file)
                       : apply_saved_plan(settings.terraform, folder.path, *plan.file,
                                          settings.parallelism);
    });
}

}  // namespace

StepResult passed(FolderContext& context, const StepOutcome& outcome) {
    if (auto counts = change_counts(outcome)) {
        context.record().changes = counts;
        // Only an apply or a destroy that ended well says what was done.
        if (outcome.counts_from == CountsFrom::kCompletion && outcome.succeeded)
            context.record().applied_changes = counts;
    }
    if (outcome.drifted) context.record().drifted = true;
    // The first failure's words stay: a DNS step after a failed apply does not replace them.
    if (!outcome.succeeded && outcome.ran && !context.record().error) {
        std::string made;
        context.record().error = bounded_error_text(failure_text(outcome.result, made));
    }
    if (outcome.folder_failure) {
        context.leave_to_guard(*outcome.folder_failure);
        return StepResult::kLeftToGuard;
    }
    return outcome.succeeded ? StepResult::kPassed : StepResult::kFailed;
}

// Part of it may exist after a failed apply, so the registration still runs. A failed apply
// stays the folder's first failure when the DNS tool fails too. Destroy has no registration.
FolderResult change_then_register(FolderContext& context, bool destroy,
                                  const std::function<StepOutcome()>& change) {
    FolderRecord& record = context.record();
    const StepResult change_result = passed(context, change());
    if (change_result == StepResult::kLeftToGuard) return FolderResult::kFailed;
    const bool changed = change_result == StepResult::kPassed;
    if (destroy) return changed ? FolderResult::kSucceeded : FolderResult::kFailed;
    if (!changed) record.failed_step = "apply";
    platform::log_info("Adding entries into DNS");
    context.set_step("dns");
    const StepOutcome registered = run_dns_registration();
    record.dns_exit_status = registered.exit_status();
    if (passed(context, registered) == StepResult::kLeftToGuard) return FolderResult::kFailed;
    return changed ? FolderResult::kSucceeded : FolderResult::kFailed;
}

FolderEnd guarded_folder(const TerraformFolder& folder, FolderContext& context, bool announce,
                         const std::function<FolderOutcome()>& steps) {
    FolderRecord& record = context.record();
    const double start_time = progress::now_seconds();
    const double earlier = record.duration_seconds;
    if (!record.started) record.started = std::chrono::system_clock::now();
    const auto finish = [&](FolderResult result) {
        record.ended = std::chrono::system_clock::now();
        record.result = result;
        record.duration_seconds = earlier + progress::now_seconds() - start_time;
    };
    const HeartbeatSubject heartbeat(folder.name);
    context.take_left_to_guard();  // none carries over from an earlier call
    if (announce) {
        platform::log_info("Selected folder: " + visible_text(folder.name));
        platform::log_info("Folder path: " + visible_text(folder.path));
    }
    // The description stays as it is: it may carry the DNS tool's own words, which pass
    // through like Terraform's. The steps escape the names in theirs.
    const auto fail = [&](const std::string& failure) {
        platform::log_error("Error in Terraform flow for folder " + visible_text(folder.name) +
                            ": " + failure);
        // A failed apply stays the first failure when its DNS step fails as well.
        if (!record.failed_step) record.failed_step = context.step();
        if (!record.error) record.error = bounded_error_text(failure);
        finish(FolderResult::kFailed);
    };
    try {
        const FolderOutcome outcome = steps();
        if (std::optional<std::string> failure = context.take_left_to_guard()) {
            fail(*failure);
            return FolderEnd::kContinue;
        }
        if (outcome.result == FolderResult::kFailed && !record.failed_step) {
            record.failed_step = context.step();
        }
        finish(outcome.result);
        return outcome.end;
    } catch (const std::exception& error) {
        fail(error.what());
    } catch (const platform::CommandInterrupted& interrupted) {
        if (context.step() != nullptr) record.failed_step = context.step();
        if (interrupted.result().killed) record.error = killed_text();
        finish(interrupted.result().killed ? FolderResult::kKilled : FolderResult::kCancelled);
        throw;
    } catch (const platform::Interrupted&) {
        if (context.step() != nullptr) record.failed_step = context.step();
        finish(FolderResult::kCancelled);
        throw;
    }
    return FolderEnd::kContinue;
}

std::optional<PreparedFolder> prepare_folder(const TerraformFolder& folder, FolderContext& context,
                                             const RunSettings& settings) {
    FolderRecord& record = context.record();
    const auto failed = [&]() -> std::optional<PreparedFolder> {
        record.failed_step = context.step();
        return std::nullopt;
    };
    context.set_step("version");
    if (passed(context, run_version_check(settings.terraform)) != StepResult::kPassed)
        return failed();
    context.set_step("validate");
    const PluginCacheNeedsReader cache_needs = [&] { return read_provider_needs(folder.path); };
    {
        // An init without backend still selects the workspace that TF_WORKSPACE or
        // .terraform names, and creates it when missing: validation runs in the default
        // one, which every backend has.
        const TerraformEnvironmentScope in_default({"TF_WORKSPACE=default"});
        if (passed(context, run_validation(settings.terraform, folder.path, cache_needs)) !=
            StepResult::kPassed)
            return failed();
    }
    context.set_step("init");
    const FolderEnvironment environment =
        folder_environment({.backend_configs = settings.backend_configs,
                            .tfvars_files = settings.tfvars_files,
                            .clone_root = settings.clone_root},
                           folder.path);
    if (environment.backend_config_missing) {
        platform::log_error("Cannot run terraform init in " + visible_text(folder.name) + ": " +
                            *environment.backend_config_missing);
        return failed();
    }
    say_folder_environment(folder, environment, settings, record);
    const FolderBackend backend = settle_folder_backend(folder, environment, settings);
    if (backend.refused) {
        record.error = "its .terraform keeps backend settings that this run gives nowhere";
        return failed();
    }
    const TerraformEnvironmentScope folder_workspace(backend.environment);
    {
        // A workspace that may not exist is never the one init works in: init would
        // create it (or fail at a prompt nobody sees) before it is checked.
        const TerraformEnvironmentScope in_default(
            backend.check_workspace ? std::vector<std::string>{"TF_WORKSPACE=default"}
                                    : std::vector<std::string>{});
        if (passed(context, run_init(settings.terraform, folder.path, environment.backend_configs,
                                     cache_needs, backend.reconfigure)) != StepResult::kPassed)
            return failed();
    }
    if (backend.check_workspace) {
        const StepOutcome checked = run_workspace_check(
            settings.terraform, folder.path, settings.workspace, settings.create_workspace);
        if (!checked.succeeded && checked.ran && checked.result.exit_status == 0)
            record.error =
                "Currently selected workspace \"" + settings.workspace + "\" does not exist";
        if (passed(context, checked) != StepResult::kPassed) return failed();
    }
    context.set_step("plan");
    if (environment.tfvars_missing) {
        platform::log_error("Cannot run terraform plan in " + visible_text(folder.name) + ": " +
                            *environment.tfvars_missing);
        return failed();
    }
    return PreparedFolder{.var_files = environment.var_files, .environment = backend.environment};
}

bool read_reviewed_plan(const TerraformFolder& folder, FolderContext& context,
                        const SavedPlanFile& plan, const RunSettings& settings) {
    FolderRecord& record = context.record();
    auto read = read_saved_plan(settings.terraform, folder.path, plan, *settings.digest_key);
    if (!read) {
        platform::log_error("plan of " + visible_text(folder.name) +
                            " could not be read: " + visible_text(read.error()));
        record.error =
            bounded_error_text("plan of " + folder.name + " could not be read: " + read.error());
        record.reviewed_changes = false;
        record.drifted = false;
        return false;
    }
    record.reviewed_changes = read->applyable;
    // -detailed-exitcode answers as Terraform's own would: moves and output-only changes
    // are changes too.
    record.drifted = settings.terraform.style.detailed_exitcode && read->applyable;
    record.plan = std::move(*read);
    return true;
}

FolderCourse folder_course(const RunSettings& settings) {
    const Action action = settings.action;
    FolderCourse course{.destroy = action == Action::kDestroy,
                        .plan_only = action == Action::kPlanOnly};
    const bool changes_asked = action == Action::kApply || course.destroy;
    if (settings.review && settings.digest_key && !changes_asked) {
        // Every plan saved and read as Terraform gives it to machines, those without changes
        // too: drift and moves count.
        course.plan = FolderCourse::Plan::kSavedForDigest;
    } else if (settings.confirm) {
        course.plan = FolderCourse::Plan::kSavedForQuestion;
        course.changes = changes_asked;
    } else {
        course.changes = changes_asked;
    }
    return course;
}

namespace {

constexpr FolderOutcome kStopped{FolderResult::kFailed, FolderEnd::kStopRun};

// A failed plan stops the whole run, at the step it failed in.
FolderOutcome plan_failed(FolderContext& context) {
    context.record().failed_step = context.step();
    return kStopped;
}

void say_plan_only(const FolderCourse& course) {
    if (course.plan_only) platform::log_info("Plan completed successfully (no apply)");
}

// The plan saved and read into the record for the run's digest; nothing changes.
FolderOutcome plan_for_digest(const TerraformFolder& folder, FolderContext& context,
                              const RunSettings& settings, const FolderCourse& course,
                              const std::vector<std::string>& var_files) {
    const ReviewedPlan reviewed =
        run_saved_plan(settings.terraform, folder.path, settings.vars_file, false, true, var_files);
    if (passed(context, reviewed.outcome) != StepResult::kPassed || !reviewed.file ||
        !read_reviewed_plan(folder, context, *reviewed.file, settings))
        return plan_failed(context);
    say_plan_only(course);
    return {};
}

// The plan saved when changes follow, shown, then asked about at the terminal.
FolderOutcome plan_then_ask(const TerraformFolder& folder, FolderContext& context,
                            const RunSettings& settings, const FolderCourse& course,
                            const std::vector<std::string>& var_files) {
    const ReviewedPlan reviewed =
        run_saved_plan(settings.terraform, folder.path, settings.vars_file, course.destroy,
                       course.changes, var_files);
    if (passed(context, reviewed.outcome) != StepResult::kPassed) return plan_failed(context);
    context.record().reviewed_changes = reviewed.verdict == ReviewedPlan::Verdict::kChanges;
    say_plan_only(course);
    if (!course.changes) return {};
    context.set_step(course.destroy ? "destroy" : "apply");
    return {apply_reviewed_plan(folder, context, reviewed, course.destroy, settings)};
}

// The plan shown, then the apply or destroy the action asks for.
FolderOutcome plan_then_change(const TerraformFolder& folder, FolderContext& context,
                               const RunSettings& settings, const FolderCourse& course,
                               const std::vector<std::string>& var_files) {
    if (passed(context, run_plan(settings.terraform, folder.path, settings.vars_file, var_files)) !=
        StepResult::kPassed)
        return plan_failed(context);
    say_plan_only(course);
    if (!course.changes) return {};
    context.set_step(course.destroy ? "destroy" : "apply");
    return {change_then_register(context, course.destroy, [&] {
        return course.destroy ? run_destroy(settings.terraform, folder.path, settings.vars_file,
                                            settings.auto_approve, var_files)
                              : run_apply(settings.terraform, folder.path, settings.vars_file,
                                          settings.auto_approve, settings.parallelism, var_files);
    })};
}

}  // namespace

FolderEnd run_folder(const TerraformFolder& folder, FolderContext& context,
                     const RunSettings& settings) {
    const FolderCourse course = folder_course(settings);
    return guarded_folder(folder, context, true, [&]() -> FolderOutcome {
        // A preparation step that fails stops the whole run.
        const std::optional<PreparedFolder> prepared = prepare_folder(folder, context, settings);
        if (!prepared) return kStopped;
        const TerraformEnvironmentScope folder_workspace(prepared->environment);
        switch (course.plan) {
            case FolderCourse::Plan::kSavedForDigest:
                return plan_for_digest(folder, context, settings, course, prepared->var_files);
            case FolderCourse::Plan::kSavedForQuestion:
                return plan_then_ask(folder, context, settings, course, prepared->var_files);
            case FolderCourse::Plan::kShown:
                break;
        }
        return plan_then_change(folder, context, settings, course, prepared->var_files);
    });
}
