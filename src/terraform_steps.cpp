// The preparation steps: version check, validation, init and plan.
#include <array>
#include <string_view>

#include "failure_hints.hpp"
#include "folder_context.hpp"
#include "platform/file_system.hpp"
#include "platform/logging.hpp"
#include "platform/process.hpp"
#include "runner.hpp"
#include "shared_resources.hpp"
#include "step_runner.hpp"
#include "terraform_command.hpp"

namespace {

// Any one of these satisfies standard_file_found; a folder whose configuration uses other names
// only gets the warning and a false result.
constexpr std::array<std::string_view, 3> kStandardFiles = {"main.tf", "variables.tf",
                                                            "outputs.tf"};

// The result is a view into the argument, so it lives no longer than that text. For "  v1 \n" the
// first kept position is 2 and the last 3, giving length 3 - 2 + 1 = 2.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kSpace);
    // For blank text both searches would give npos, which must not reach substr as a start
    // position.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

bool TerraformRunner::check_terraform_installed() {
    // Failures other than these two go on to the caller's per-folder guard.
    try {
        const platform::CommandResult result = platform::run_checked({"terraform", "--version"});
        // Trimming drops the line break that ends the command's output; line breaks inside it
        // stay.
        platform::log_info(message("Terraform version: ", trimmed(result.stdout_text)));
        return true;
    } catch (const platform::CommandFailed&) {
    } catch (const platform::CommandNotFound&) {
    }
    platform::log_error("Terraform is not installed or not in PATH");
    return false;
}

// The check consists of looking for a standard file and then running an init without a backend;
// "terraform validate" itself is not run. Both parts are handed to run_step, whose result is
// reduced to true or false.
bool TerraformRunner::validate_terraform_files(const std::string& folder_path) {
    const auto standard_file_found = [&] {
        bool found = false;
        for (const std::string_view name : kStandardFiles) {
            // The loop goes on after a hit, so each standard file present gets its own log line.
            if (platform::path_exists(platform::join_path(folder_path, std::string(name)))) {
                platform::log_info(message("Found Terraform file: ", name));
                found = true;
            }
        }
        if (!found) platform::log_warning("No Terraform configuration files found in this folder");
        return found;
    };
    return static_cast<bool>(run_step({
        .folder = folder_path,
        .prepare = standard_file_found,
        .running_message = "Validating Terraform configuration...",
        .arguments =
            [] {
                // With -backend=false Terraform installs providers and modules but leaves the
                // state backend alone.
                return std::vector<std::string>{"terraform", "init", "-backend=false"};
            },
        .options = in_folder_without_prompts(folder_path),
        .exclusive = &terraform_init_lock(),
        .on_success =
            [](const platform::CommandResult&) {
                platform::log_info("Terraform configuration validation passed");
            },
        .failed_prefix = "Terraform validation failed: ",
        .error_prefix = "Error validating Terraform files: ",
    }));
}

// Names the same terraform_init_lock() as the validation step; the plan step names no lock.
bool TerraformRunner::run_terraform_init(const std::string& folder_path) {
    return static_cast<bool>(run_step({
        .folder = folder_path,
        .running_message = "Running terraform init...",
        .arguments =
            [] {
                // Unlike the validation's init, this one sets up the backend too.
                return std::vector<std::string>{"terraform", "init"};
            },
        .options = in_folder_without_prompts(folder_path),
        .exclusive = &terraform_init_lock(),
        .on_success =
            [](const platform::CommandResult&) {
                platform::log_info("Terraform init completed successfully");
            },
        .failed_prefix = "Terraform init failed: ",
        .error_prefix = "Error running terraform init: ",
        .on_failure = [&](const platform::CommandResult& result) {
            // The hints are drawn from the error stream, not from standard output.
            log_failure_hints(folder_path, result.stderr_text);
        },
    }));
}

// The lambdas refer to this call's arguments by reference, so they must not be kept once it has
// returned.
bool TerraformRunner::run_terraform_plan(const std::string& folder_path,
                                         const std::optional<std::string>& vars_file) {
    return static_cast<bool>(run_step({
        .folder = folder_path,
        .running_message = "Running terraform plan...",
        .arguments = [&] { return plan_arguments(folder_path, vars_file); },
        .options = in_folder_without_prompts(folder_path, true),
        .on_success =
            [](const platform::CommandResult& result) {
                platform::log_info("Terraform plan completed successfully");
                // CountsFrom::kPlan marks the counts as coming from a plan; they are noted before
                // the output is shown.
                note_change_counts(result, CountsFrom::kPlan);
                show_output("Plan output:", result);
            },
        .failed_prefix = "Terraform plan failed: ",
        .error_prefix = "Error running terraform plan: ",
        .on_failure = [&](const platform::CommandResult& result) {
            log_failure_hints(folder_path, result.stderr_text);
        },
    }));
}
