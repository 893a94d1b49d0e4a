/*
 * Makes sure a workspace exists through one or two Terraform commands. The first lists the
 * workspaces, and its success callback records whether the wanted name is among them. Only when
 * the list succeeded without the name, and creation is asked for, does a second command make it.
 * Both start from the same prepared command, with prompts off and failure hints on standard error,
 * and differ in their arguments, messages and TF_WORKSPACE entry.
 */
#include "steps/workspace_steps.hpp"

#include <string_view>
#include <vector>

#include "platform/terminal/logging.hpp"
#include "steps/failure_hints.hpp"
#include "steps/terraform_command.hpp"
#include "steps/terraform_environment.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

// `terraform workspace list` prints one name a line, the selected one after "* ".
bool lists_workspace(std::string_view output, std::string_view workspace) {
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
        // Only lines with one of the two-character list prefixes are names; other text Terraform
        // prints is passed over, even if it contains the workspace's name.
        if (!line.starts_with("  ") && !line.starts_with("* ")) continue;
        if (trim(line.substr(2)) == workspace) return true;
    }
    return false;
}

StepCommand workspace_command(const TerraformSettings& terraform, const std::string& folder_path,
                              const StepSeams& seams) {
    StepCommand command{.folder = folder_path,
                        .options = in_folder_without_prompts(terraform, folder_path),
                        .runner = seams.commands};
    // Listing or creating is no work in the run's workspace: the selected one may not exist.
    set_environment_entry(command.options.extra_environment, "TF_WORKSPACE=default");
    // Holds folder_path by reference, so the command must not outlive the caller's string.
    command.on_failure = [&folder_path](const platform::CommandResult& result) {
        log_failure_hints(folder_path, result.stderr_text);
    };
    return command;
}

}  // namespace

StepOutcome run_workspace_check(const TerraformSettings& terraform, const std::string& folder_path,
                                const std::string& workspace, bool create, const StepSeams& seams) {
    bool listed = false;
    StepCommand list = workspace_command(terraform, folder_path, seams);
    list.arguments = [&] {
        std::vector<std::string> argv{"terraform", "workspace", "list"};
        add_colour_flag(argv, terraform.style);
        return argv;
    };
    list.on_success = [&](const platform::CommandResult& result) {
        listed = lists_workspace(result.stdout_text.view(), workspace);
    };
    list.failed_prefix = "Terraform workspace list failed: ";
    list.error_prefix = "Error running terraform workspace list: ";
    StepOutcome outcome = run_step(list);
    // A failed list is returned as it is: `listed` is still false then, and says nothing about
    // whether the workspace exists.
    if (!outcome.succeeded || listed) return outcome;
    if (!create) {
        platform::log_error("Currently selected workspace \"" + visible_text(workspace) +
                            "\" does not exist (create it with --create-workspace, or "
                            "TFRUNNER_CREATE_WORKSPACE=1)");
        // The list command itself succeeded, so its outcome must be turned into a failure here or
        // the caller would go on in a workspace that does not exist.
        outcome.succeeded = false;
        return outcome;
    }
    // Built afresh with TF_WORKSPACE=default; the entry set below replaces that one, since both
    // have the same name.
    StepCommand make = workspace_command(terraform, folder_path, seams);
    // Terraform makes only the workspace TF_WORKSPACE names, when it is set.
    set_environment_entry(make.options.extra_environment, "TF_WORKSPACE=" + workspace);
    make.running_message = "Creating workspace...";
    make.arguments = [&] {
        std::vector<std::string> argv{"terraform", "workspace", "new"};
        add_colour_flag(argv, terraform.style);
        // A name that starts with '-' is a name, not one of Terraform's options (-state=...).
        argv.emplace_back("--");
        argv.push_back(workspace);
        return argv;
    };
    make.on_success = [&](const platform::CommandResult&) {
        platform::log_info("Created workspace " + visible_text(workspace));
    };
    make.failed_prefix = "Terraform workspace new failed: ";
    make.error_prefix = "Error running terraform workspace new: ";
    return run_step(make);
}
