// The preparation steps: version check, validation, init and plan.
#include <array>
#include <string_view>

#include "platform/file_system.hpp"
#include "platform/logging.hpp"
#include "platform/process.hpp"
#include "runner.hpp"
#include "terraform_command.hpp"

namespace {

constexpr std::array<std::string_view, 3> kStandardFiles = {"main.tf", "variables.tf",
                                                            "outputs.tf"};

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

bool TerraformRunner::check_terraform_installed() {
    // Failures other than these two go on to the caller's per-folder guard.
    try {
        const platform::CommandResult result = platform::run_checked({"terraform", "--version"});
        platform::log_info(message("Terraform version: ", trimmed(result.stdout_text)));
        return true;
    } catch (const platform::CommandFailed&) {
    } catch (const platform::CommandNotFound&) {
    }
    platform::log_error("Terraform is not installed or not in PATH");
    return false;
}

bool TerraformRunner::validate_terraform_files(const std::string& folder_path) {
    try {
        platform::check_enterable_directory(folder_path);
        bool found = false;
        for (const std::string_view name : kStandardFiles) {
            if (platform::path_exists(platform::join_path(folder_path, std::string(name)))) {
                platform::log_info(message("Found Terraform file: ", name));
                found = true;
            }
        }
        if (!found) {
            platform::log_warning("No Terraform configuration files found in this folder");
            return false;
        }
        platform::log_info("Validating Terraform configuration...");
        const std::vector<std::string> argv{"terraform", "init", "-backend=false"};
        const platform::CommandResult result =
            platform::run_command(argv, in_folder_without_prompts(folder_path));
        if (result.exit_status != 0) {
            platform::log_error(message("Terraform validation failed: ", result.stderr_text));
            platform::report_signal_ending(argv, result.exit_status);
            return false;
        }
        platform::log_info("Terraform configuration validation passed");
        return true;
    } catch (const std::exception& error) {
        platform::log_error(message("Error validating Terraform files: ", error.what()));
        return false;
    }
}

bool TerraformRunner::run_terraform_init(const std::string& folder_path) {
    try {
        platform::check_enterable_directory(folder_path);
        platform::log_info("Running terraform init...");
        platform::run_checked({"terraform", "init"}, in_folder_without_prompts(folder_path));
        platform::log_info("Terraform init completed successfully");
        return true;
    } catch (const platform::CommandFailed& failure) {
        platform::log_error(message("Terraform init failed: ", failure.stderr_text()));
        platform::report_signal_ending(failure.argv(), failure.exit_status());
    } catch (const std::exception& error) {
        platform::log_error(message("Error running terraform init: ", error.what()));
    }
    return false;
}

bool TerraformRunner::run_terraform_plan(const std::string& folder_path,
                                         const std::optional<std::string>& vars_file) {
    try {
        platform::check_enterable_directory(folder_path);
        platform::log_info("Running terraform plan...");
        const platform::CommandResult result = platform::run_checked(
            plan_arguments(folder_path, vars_file), in_folder_without_prompts(folder_path));
        platform::log_info("Terraform plan completed successfully");
        show_output("Plan output:", result.stdout_text);
        return true;
    } catch (const platform::CommandFailed& failure) {
        platform::log_error(message("Terraform plan failed: ", failure.stderr_text()));
        platform::report_signal_ending(failure.argv(), failure.exit_status());
    } catch (const std::exception& error) {
        platform::log_error(message("Error running terraform plan: ", error.what()));
    }
    return false;
}
