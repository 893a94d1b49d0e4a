/*
 * Builds the argument lists and run options for Terraform's plan, apply and destroy, and reads the
 * results back. The argument builders share the helpers for colour and variable files, so those
 * flags come in the same order for each command. in_folder sets how the process runs and how much
 * output is kept, and passes is_summary_line along so that a long output keeps the lines
 * scan_output needs. After the run, show_output prints the result and change_counts draws the
 * resource counts from it.
 */
#include "steps/terraform_command.hpp"

#include <array>
#include <cstdlib>

#include "platform/files/file_system.hpp"
#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "steps/terraform_environment.hpp"
#include "text/strings.hpp"

namespace {

// Adds the flag and the path as two separate arguments, and adds neither when vars_file_admitted
// refuses the file for this folder.
void append_vars_file(std::vector<std::string>& argv, const std::string& folder_path,
                      const std::optional<std::string>& vars_file) {
    if (vars_file_admitted(folder_path, vars_file)) {
        argv.emplace_back("-var-file");
        argv.push_back(*vars_file);
    }
}

}  // namespace

void add_colour_flag(std::vector<std::string>& argv, const TerraformStyle& style) {
    if (style.no_color) argv.emplace_back("-no-color");
}

// Called after append_vars_file in each builder. Terraform lets a later variable file override an
// earlier one, so these files win over the folder's own.
void append_var_files(std::vector<std::string>& argv, const std::vector<std::string>& var_files) {
    for (const std::string& path : var_files) argv.push_back("-var-file=" + path);
}

std::vector<std::string> plan_arguments(const TerraformStyle& style, const std::string& folder_path,
                                        const std::optional<std::string>& vars_file,
                                        const std::vector<std::string>& var_files) {
    std::vector<std::string> argv{"terraform", "plan"};
    // With this flag Terraform exits with 0 for no changes, 1 for an error and 2 for changes, so a
    // caller must not take every nonzero code as a failure.
    if (style.detailed_exitcode) argv.emplace_back("-detailed-exitcode");
    add_colour_flag(argv, style);
    append_vars_file(argv, folder_path, vars_file);
    append_var_files(argv, var_files);
    return argv;
}

std::vector<std::string> apply_arguments(const TerraformStyle& style,
                                         const std::string& folder_path,
                                         const std::optional<std::string>& vars_file,
                                         bool auto_approve, const std::string& parallelism,
                                         const std::vector<std::string>& var_files) {
    // The value is joined as text, unchecked here: "4" gives "-parallelism=4".
    std::vector<std::string> argv{"terraform", "apply", "-parallelism=" + parallelism};
    if (auto_approve) argv.emplace_back("-auto-approve");
    add_colour_flag(argv, style);
    append_vars_file(argv, folder_path, vars_file);
    append_var_files(argv, var_files);
    return argv;
}

std::vector<std::string> destroy_arguments(const TerraformStyle& style,
                                           const std::string& folder_path,
                                           const std::optional<std::string>& vars_file,
                                           bool auto_approve,
                                           const std::vector<std::string>& var_files) {
    // Takes no parallelism, unlike apply, so Terraform's own default holds.
    std::vector<std::string> argv{"terraform", "destroy"};
    if (auto_approve) argv.emplace_back("-auto-approve");
    add_colour_flag(argv, style);
    append_vars_file(argv, folder_path, vars_file);
    append_var_files(argv, var_files);
    return argv;
}

// The "yes" ends in a newline because Terraform's prompt reads a whole line. The output limit and
// is_summary_line belong together: the limit may cut out part of a long output, and the predicate
// marks which of the cut lines are still kept.
platform::CommandOptions in_folder(const TerraformSettings& terraform,
                                   const std::string& folder_path, bool answer_yes,
                                   bool spool_output) {
    // Standard input is the operator's, as for any command, unless its confirmation prompt
    // is answered for it. Terraform runs without the terminal (a session of its own), so
    // reading it never stops Terraform.
    return {.working_dir = folder_path,
            .stdin_text = answer_yes ? std::optional<std::string>("yes\n") : std::nullopt,
            .extra_environment = terraform_environment(),
            .spool_stdout = spool_output,
            .outlives_us = true,
            .output_dir = terraform.output_directory(),
            .ignore_stdout = false,
            .inherited_fd = -1,
            .stdout_limit = terraform.output.limit,
            .keep_cut_line = is_summary_line};
}

platform::CommandOptions in_folder_without_prompts(const TerraformSettings& terraform,
                                                   const std::string& folder_path,
                                                   bool spool_output) {
    platform::CommandOptions options = in_folder(terraform, folder_path, false, spool_output);
    // A TF_INPUT already in the environment is respected, even when empty, since only a null
    // result adds the entry. TF_INPUT=0 makes Terraform fail on a missing variable instead of
    // asking for it.
    if (std::getenv("TF_INPUT") == nullptr)
        set_environment_entry(options.extra_environment, "TF_INPUT=0");
    return options;
}

void show_output(std::string_view heading, const platform::CommandResult& result) {
    platform::log_info(heading);
    // The output sits either in the spool or in the text, depending on how the command was run, so
    // the spool is looked at first here and in scan_output.
    if (result.stdout_spool) {
        platform::write_out(result.stdout_spool);
    } else {
        platform::write_out(result.stdout_text.view());
    }
    platform::write_out("\n");
}

ChangeCountScanner scan_output(const platform::CommandResult& result, CountsFrom source) {
    // One scanner takes all the pieces in order, so the counts are drawn from the output as a
    // whole and not from each piece alone.
    ChangeCountScanner scanner(source);
    if (result.stdout_spool) {
        // The summary lines of a part left out are read where that part stood.
        result.stdout_spool->for_each_piece([&](std::string_view piece) { scanner.feed(piece); },
                                            true);
    } else {
        scanner.feed(result.stdout_text.view());
    }
    return scanner;
}

std::optional<ChangeCounts> terraform_change_counts(const platform::CommandResult& result,
                                                    CountsFrom source) {
    return scan_output(result, source).counts();
}

std::optional<ChangeCounts> change_counts(const StepOutcome& outcome) {
    // A failed step yields no counts even if its output holds a summary line, and neither does an
    // outcome that names no source to count from.
    if (!outcome.succeeded || !outcome.counts_from) return std::nullopt;
    return terraform_change_counts(outcome.result, *outcome.counts_from);
}

bool is_summary_line(std::string_view line) {
    static constexpr std::array<std::string_view, 5> kStarts = {
        "Plan:", "No changes.",
        "Changes to Outputs:", "Apply complete! Resources: ", "Destroy complete! Resources: "};
    // Colour codes are skipped first, since Terraform may put them ahead of the words. Only the
    // start of the line counts: "Plan: 2 to add, 0 to change, 1 to destroy." matches, while a line
    // that mentions "Plan:" further on does not.
    const std::string_view start = past_leading_colour_codes(line);
    for (const std::string_view wanted : kStarts) {
        if (start.starts_with(wanted)) return true;
    }
    return false;
}
