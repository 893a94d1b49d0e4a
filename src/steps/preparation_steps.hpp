#pragma once

#include <optional>
#include <string>

#include "command/step_runner.hpp"

// The steps before any change: version check, validation, init and plan. Each logs its own
// outcome (see run_step) and Terraform runs with the folder as its working directory.

// terraform --version. A missing or failing Terraform is logged here; a Terraform that
// cannot be started is left to the folder's guard (StepOutcome::folder_failure).
StepOutcome run_version_check();

// The folder must hold main.tf, variables.tf or outputs.tf; then terraform init
// -backend=false.
StepOutcome run_validation(const std::string& folder_path);

// terraform init.
StepOutcome run_init(const std::string& folder_path);

// terraform plan (with -var-file when the file is there); the plan is shown.
StepOutcome run_plan(const std::string& folder_path, const std::optional<std::string>& vars_file);
