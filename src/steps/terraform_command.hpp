#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/step_runner.hpp"
#include "model/parallelism.hpp"
#include "model/run_report.hpp"
#include "model/terraform_settings.hpp"
#include "model/variables_file.hpp"
#include "platform/process/process.hpp"

// Argument vectors and run options shared by the Terraform steps. Terraform always runs with
// the folder as its working directory; our own current directory is never changed.

// Adds -no-color when the run asks for no colour.
void add_colour_flag(std::vector<std::string>& argv, const TerraformStyle& style);

// -var-file=PATH for each of the run's shared variables files (--tfvars), after the
// variables file.
void append_var_files(std::vector<std::string>& argv, const std::vector<std::string>& var_files);

std::vector<std::string> plan_arguments(const TerraformStyle& style, const std::string& folder_path,
                                        const std::optional<std::string>& vars_file,
                                        const std::vector<std::string>& var_files = {});
std::vector<std::string> apply_arguments(const TerraformStyle& style,
                                         const std::string& folder_path,
                                         const std::optional<std::string>& vars_file,
                                         bool auto_approve, const std::string& parallelism,
                                         const std::vector<std::string>& var_files = {});
std::vector<std::string> destroy_arguments(const TerraformStyle& style,
                                           const std::string& folder_path,
                                           const std::optional<std::string>& vars_file,
                                           bool auto_approve,
                                           const std::vector<std::string>& var_files = {});

// Runs Terraform in the folder, so that it can outlive us (it holds the state lock): in a
// session of its own without the terminal, its outputs in unlinked files in the run's
// working directory (or the run's --spool-dir), kept to its output limit. With answer_yes its
// confirmation prompt receives "yes", a line feed and end-of-file; otherwise standard input is
// inherited. With spool_output, Terraform's standard output is kept off the heap (plan, apply,
// destroy).
platform::CommandOptions in_folder(const TerraformSettings& terraform,
                                   const std::string& folder_path, bool answer_yes = false,
                                   bool spool_output = false);

// Runs Terraform in the folder with its prompts off (TF_INPUT=0) unless the operator's
// environment sets TF_INPUT: steps that capture the output leave nobody to see a prompt, so a
// missing variable must fail at once in Terraform's words instead of waiting unseen.
platform::CommandOptions in_folder_without_prompts(const TerraformSettings& terraform,
                                                   const std::string& folder_path,
                                                   bool spool_output = false);

// Logs the heading ("Plan output:") and writes the captured output to standard output as it
// stands, followed by one line break. The text is written in place, never copied.
void show_output(std::string_view heading, const platform::CommandResult& result);

// Reads Terraform's summary line from the output (spooled or not).
ChangeCountScanner scan_output(const platform::CommandResult& result, CountsFrom source);

// Terraform's counts from its summary line; nothing when it printed none.
std::optional<ChangeCounts> terraform_change_counts(const platform::CommandResult& result,
                                                    CountsFrom source);

// Terraform's counts from the summary line of a successful step's output, when there is one.
std::optional<ChangeCounts> change_counts(const StepOutcome& outcome);

// Whether a line of Terraform's standard output is one the run summary reads (the plan's
// "Plan:", "No changes.", "Changes to Outputs:", apply's and destroy's "... complete!
// Resources:"): kept when the middle of the output is left out.
bool is_summary_line(std::string_view line);
