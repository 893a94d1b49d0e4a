#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command/step_runner.hpp"

// The steps before any change: version check, validation, init and plan. Each logs its own
// outcome (see run_step) and Terraform runs with the folder as its working directory.

// terraform --version. A missing or failing Terraform is logged here; a Terraform that
// cannot be started is left to the folder's guard (StepOutcome::folder_failure).
StepOutcome run_version_check();

// The folder must hold main.tf, variables.tf or outputs.tf; then terraform init
// -backend=false.
StepOutcome run_validation(const std::string& folder_path);

// terraform init, with -backend-config= each of `backend_configs` in order (and -reconfigure,
// so that switching environments in one working directory never offers to migrate state).
StepOutcome run_init(const std::string& folder_path,
                     const std::vector<std::string>& backend_configs = {});

// terraform plan (with -var-file when the file is there, then -var-file= each of
// `var_files`); the plan is shown.
StepOutcome run_plan(const std::string& folder_path, const std::optional<std::string>& vars_file,
                     const std::vector<std::string>& var_files = {});
