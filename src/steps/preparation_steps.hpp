#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command/step_runner.hpp"
#include "model/plugin_cache_needs.hpp"
#include "model/terraform_settings.hpp"
#include "steps/step_seams.hpp"

// The steps before any change: version check, validation, init and plan. Each logs its own
// outcome (see run_step) and Terraform runs with the folder as its working directory, in the
// style and with the output settings of `terraform`, through `seams` (see StepSeams).

// terraform --version. A missing or failing Terraform is logged here; a Terraform that
// cannot be started is left to the folder's guard (StepOutcome::folder_failure).
StepOutcome run_version_check(const TerraformSettings& terraform, const StepSeams& seams = {});

// Both inits take their turn at the plugin cache from what `cache_needs` reads in the folder
// just before each starts; without it, an init takes the whole cache.

// The folder must hold main.tf, variables.tf or outputs.tf; then terraform init
// -backend=false.
StepOutcome run_validation(const TerraformSettings& terraform, const std::string& folder_path,
                           const PluginCacheNeedsReader& cache_needs = {},
                           const StepSeams& seams = {});

// terraform init, with -backend-config= each of `backend_configs` in order, and -reconfigure
// when any is given or `reconfigure` asks (the backend differs from the one .terraform keeps),
// so that switching environments in one working directory never offers to migrate state.
StepOutcome run_init(const TerraformSettings& terraform, const std::string& folder_path,
                     const std::vector<std::string>& backend_configs = {},
                     const PluginCacheNeedsReader& cache_needs = {}, bool reconfigure = false,
                     const StepSeams& seams = {});

// terraform plan (with -var-file when the file is there, then -var-file= each of
// `var_files`); the plan is shown. With -detailed-exitcode, its 2 is a success that drifted.
StepOutcome run_plan(const TerraformSettings& terraform, const std::string& folder_path,
                     const std::optional<std::string>& vars_file,
                     const std::vector<std::string>& var_files = {}, const StepSeams& seams = {});

// What every terraform plan in the folder shares, the plain and the reviewed one: its
// messages, its options, the counts read from its summary, the hints after a failure, and
// the rule that -detailed-exitcode's 2 ("changes") counts only for a plan Terraform summed
// up. The caller adds the arguments and the statuses that count, and `show` writes the
// output on success. Holds folder_path by reference: run it while that lives.
StepCommand plan_command(const TerraformSettings& terraform, const std::string& folder_path,
                         void (*show)(std::string_view heading,
                                      const platform::CommandResult& result));

// -detailed-exitcode's "succeeded, with changes".
inline constexpr int kPlanHasChanges = 2;
