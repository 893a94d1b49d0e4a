#include "steps/preparation_steps.hpp"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/files/file_system.hpp"
#include "platform/process/process.hpp"
#include "platform/terminal/logging.hpp"
#include "steps/failure_hints.hpp"
#include "steps/killed_advice.hpp"
#include "steps/plugin_cache_turn.hpp"
#include "steps/shared_resources.hpp"
#include "steps/terraform_command.hpp"
#include "text/strings.hpp"

namespace {

// One of these is enough for validation to go ahead; a folder whose configuration sits only in
// other .tf files does not pass.
constexpr std::array<std::string_view, 3> kStandardFiles = {"main.tf", "variables.tf",
                                                            "outputs.tf"};

// Validation and init show no standard output: it is never read, however long.
platform::CommandOptions unread_output(platform::CommandOptions options) {
    // The options come by value, so only this copy changes, not what the caller holds.
    options.ignore_stdout = true;
    return options;
}

// A turn at the plugin cache for what the folder needs, its lock's descriptor noted for init
// to hold too.
std::shared_ptr<void> plugin_cache_turn(const PluginCacheNeedsReader& cache_needs, int& lock_fd) {
    std::shared_ptr<PluginCacheTurn> turn;
    if (cache_needs && plugin_cache_dir()) {
        const PluginCacheNeeds needs = cache_needs();
        turn = std::make_shared<PluginCacheTurn>(&needs);
    } else {
        turn = std::make_shared<PluginCacheTurn>();
    }
    lock_fd = turn->lock_fd();
    return turn;
}

}  // namespace

StepOutcome run_version_check(const TerraformSettings& terraform, const StepSeams& seams) {
    return run_step({
        .arguments =
            [] {
                return std::vector<std::string>{"terraform", "--version"};
            },
        .options = {.working_dir = std::nullopt,
                    .stdin_text = std::nullopt,
                    .extra_environment = {},
                    .spool_stdout = false,
                    .outlives_us = true,
                    .output_dir = terraform.output_directory(),
                    .ignore_stdout = false},
        .on_success =
            [](const platform::CommandResult& result) {
                platform::log_info(message("Terraform version: ", trim(result.stdout_text)));
            },
        .report_failed =
            [](const platform::CommandResult&) {
                platform::log_error("Terraform is not installed or not in PATH");
            },
        .missing_program_fails = true,
        .failures_to_folder = true,
        .runner = seams.commands,
    });
}

namespace {

// What validation and init share: terraform init in the folder, its output unread, a turn at
// the plugin cache whose descriptor Terraform holds too, and the hints after a failure.
// Holds folder_path and cache_needs by reference: run it while they live.
StepCommand init_command(const TerraformSettings& terraform, const std::string& folder_path,
                         const PluginCacheNeedsReader& cache_needs, const StepSeams& seams) {
    const auto cache_fd = std::make_shared<int>(-1);
    return {
        .folder = folder_path,
        .options = unread_output(in_folder_without_prompts(terraform, folder_path)),
        .take_turn = [cache_fd, &cache_needs] { return plugin_cache_turn(cache_needs, *cache_fd); },
        .inherited_fd = [cache_fd] { return *cache_fd; },
        .on_failure =
            [&folder_path](const platform::CommandResult& result) {
                log_failure_hints(folder_path, result.stderr_text);
            },
        .runner = seams.commands,
    };
}

}  // namespace

StepOutcome run_validation(const TerraformSettings& terraform, const std::string& folder_path,
                           const PluginCacheNeedsReader& cache_needs, const StepSeams& seams) {
    StepCommand validation = init_command(terraform, folder_path, cache_needs, seams);
    validation.prepare = [&] {
        bool found = false;
        for (const std::string_view name : kStandardFiles) {
            if (platform::path_exists(platform::join_path(folder_path, std::string(name)))) {
                platform::log_info(message("Found Terraform file: ", name));
                found = true;
            }
        }
        if (!found) platform::log_warning("No Terraform configuration files found in this folder");
        return found;
    };
    validation.running_message = "Validating Terraform configuration...";
    // Not `terraform validate`, which needs a folder initialised first: an init without
    // backend reads every file and module and fails on what does not parse, and never
    // touches the state.
    validation.arguments = [style = terraform.style] {
        std::vector<std::string> argv{"terraform", "init", "-backend=false"};
        add_colour_flag(argv, style);
        return argv;
    };
    validation.on_success = [](const platform::CommandResult&) {
        platform::log_info("Terraform configuration validation passed");
    };
    validation.failed_prefix = "Terraform validation failed: ";
    validation.error_prefix = "Error validating Terraform files: ";
    return run_step(validation);
}

StepOutcome run_init(const TerraformSettings& terraform, const std::string& folder_path,
                     const std::vector<std::string>& backend_configs,
                     const PluginCacheNeedsReader& cache_needs, bool reconfigure,
                     const StepSeams& seams) {
    StepCommand init = init_command(terraform, folder_path, cache_needs, seams);
    init.running_message = "Running terraform init...";
    init.arguments = [&] {
        std::vector<std::string> argv{"terraform", "init"};
        add_colour_flag(argv, terraform.style);
        // One working directory serves one environment after another: the backend given now
        // replaces the saved one, and no state is ever copied between them.
        if (reconfigure || !backend_configs.empty()) argv.emplace_back("-reconfigure");
        for (const std::string& value : backend_configs) argv.push_back("-backend-config=" + value);
        return argv;
    };
    init.on_success = [](const platform::CommandResult&) {
        platform::log_info("Terraform init completed successfully");
    };
    init.failed_prefix = "Terraform init failed: ";
    init.error_prefix = "Error running terraform init: ";
    return run_step(init);
}

StepCommand plan_command(const TerraformSettings& terraform, const std::string& folder_path,
                         void (*show)(std::string_view heading,
                                      const platform::CommandResult& result)) {
    return {
        .folder = folder_path,
        .running_message = "Running terraform plan...",
        .options = in_folder_without_prompts(terraform, folder_path, true),
        // Go's runtime also exits with 2, on a fatal error or SIGQUIT: only a plan Terraform
        // summed up has changes.
        .accepted =
            [](const platform::CommandResult& result) {
                return result.exit_status != kPlanHasChanges ||
                       scan_output(result, CountsFrom::kPlan).plan_summary_seen();
            },
        .counts_from = CountsFrom::kPlan,
        .on_success =
            [show](const platform::CommandResult& result) {
                platform::log_info("Terraform plan completed successfully");
                show("Plan output:", result);
            },
        .failed_prefix = "Terraform plan failed: ",
        .error_prefix = "Error running terraform plan: ",
        .on_failure =
            [&folder_path](const platform::CommandResult& result) {
                log_failure_hints(folder_path, result.stderr_text);
            },
        .on_killed = [&folder_path] { log_killed_advice(folder_path); },
    };
}

StepOutcome run_plan(const TerraformSettings& terraform, const std::string& folder_path,
                     const std::optional<std::string>& vars_file,
                     const std::vector<std::string>& var_files, const StepSeams& seams) {
    const bool detailed = terraform.style.detailed_exitcode;
    StepCommand plan = plan_command(terraform, folder_path, show_output);
    plan.runner = seams.commands;
    plan.arguments = [&] {
        return plan_arguments(terraform.style, folder_path, vars_file, var_files);
    };
    plan.success_statuses = detailed ? std::vector<int>{0, kPlanHasChanges} : std::vector<int>{0};
    StepOutcome outcome = run_step(plan);
    outcome.drifted =
        detailed && outcome.succeeded && outcome.result.exit_status == kPlanHasChanges;
    return outcome;
}
