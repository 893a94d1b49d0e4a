/*
 * Builds the argument lists and command options for terraform plan, apply and destroy, and formats
 * what is logged about them. No argument list names the folder: in_folder carries it as the
 * working directory. The three argument builders finish with append_vars_file, which adds the
 * variables file only when vars_file_admitted finds it at that moment.
 */
#include "terraform_command.hpp"

#include <cstdlib>

#include "platform/console.hpp"
#include "platform/file_system.hpp"
#include "platform/logging.hpp"

namespace {

void append_vars_file(std::vector<std::string>& argv, const std::string& folder_path,
                      const std::optional<std::string>& vars_file) {
    // The file is looked up under the folder but passed on as given: the command runs inside that
    // folder, so a relative name leads to the same file there.
    if (vars_file_admitted(folder_path, vars_file)) {
        argv.emplace_back("-var-file");
        argv.push_back(*vars_file);
    }
}

}  // namespace

bool vars_file_admitted(const std::string& folder_path,
                        const std::optional<std::string>& vars_file) {
    // The optional is tested before it is dereferenced. An absent name, an empty one and a missing
    // file all give false, and the command is then built without -var-file and without a message.
    return vars_file && !vars_file->empty() &&
           platform::path_exists(platform::join_path(folder_path, *vars_file));
}

std::vector<std::string> plan_arguments(const std::string& folder_path,
                                        const std::optional<std::string>& vars_file) {
    std::vector<std::string> argv{"terraform", "plan"};
    append_vars_file(argv, folder_path, vars_file);
    return argv;
}

std::vector<std::string> apply_arguments(const std::string& folder_path,
                                         const std::optional<std::string>& vars_file,
                                         bool auto_approve, const std::string& parallelism) {
    // The value is joined on unchecked: "10" becomes "-parallelism=10", one argument.
    std::vector<std::string> argv{"terraform", "apply", "-parallelism=" + parallelism};
    if (auto_approve) argv.emplace_back("-auto-approve");
    append_vars_file(argv, folder_path, vars_file);
    return argv;
}

std::vector<std::string> destroy_arguments(const std::string& folder_path,
                                           const std::optional<std::string>& vars_file,
                                           bool auto_approve) {
    std::vector<std::string> argv{"terraform", "destroy"};
    if (auto_approve) argv.emplace_back("-auto-approve");
    append_vars_file(argv, folder_path, vars_file);
    return argv;
}

platform::CommandOptions in_folder(const std::string& folder_path, bool answer_yes) {
    platform::CommandOptions options{
        .working_dir = folder_path, .stdin_text = std::nullopt, .extra_environment = {}};
    // The line break ends the answer, as Enter would at the prompt.
    if (answer_yes) options.stdin_text = "yes\n";
    return options;
}

platform::CommandOptions in_folder_without_prompts(const std::string& folder_path) {
    platform::CommandOptions options = in_folder(folder_path);
    // getenv returns null only for an unset variable, so a TF_INPUT the operator has set, even to
    // an empty value, is left to stand.
    if (std::getenv("TF_INPUT") == nullptr) options.extra_environment.emplace_back("TF_INPUT=0");
    return options;
}

void show_output(std::string_view heading, const platform::CapturedText& output) {
    platform::log_info(heading);
    platform::write_out(output.view());
    platform::write_out("\n");
}

std::string message(std::string_view prefix, std::string_view text) {
    std::string line;
    line.reserve(prefix.size() + text.size());
    line.append(prefix).append(text);
    return line;
}
