#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command/step_runner.hpp"
#include "model/terraform_settings.hpp"
#include "platform/process/process.hpp"
#include "steps/progress_ticker.hpp"
#include "steps/step_seams.hpp"

// Apply, with its progress line, and destroy. Each logs exactly the messages of its step
// (see run_step) and reports its duration.

// terraform apply in the folder; Terraform's question is answered "yes" unless auto_approve.
StepOutcome run_apply(const TerraformSettings& terraform, const std::string& folder_path,
                      const std::optional<std::string>& vars_file, bool auto_approve,
                      const std::string& parallelism,
                      const std::vector<std::string>& var_files = {}, const StepSeams& seams = {});

// terraform destroy in the folder; answered as apply is.
StepOutcome run_destroy(const TerraformSettings& terraform, const std::string& folder_path,
                        const std::optional<std::string>& vars_file, bool auto_approve,
                        const std::vector<std::string>& var_files = {},
                        const StepSeams& seams = {});

// The progress line's body: rewrites one line of standard output with the elapsed time since
// start_time (clock.now_seconds()), at once and then once a second, until stop_event is set
// or an interrupt is pending.
void print_progress(double start_time, const std::string& operation,
                    const progress::StopSignal& stop_event,
                    const progress::Clock& clock = progress::steady_clock());

// Apply's progress on an output that is not a terminal (a file, a pipe, nohup.out), where
// rewritten lines would pile up: one line when it starts, one when it ends.
std::string progress_start_line(const std::string& operation);
std::string progress_end_line(const std::string& operation, double elapsed_seconds);

// The bodies of apply and destroy, shared by the plain steps and by reviewed runs, which
// apply a saved plan. `arguments` is called once the step has begun (for apply after its
// ticker started).
StepOutcome apply_with_progress(const std::string& folder_path,
                                const std::function<std::vector<std::string>()>& arguments,
                                const platform::CommandOptions& options,
                                const StepSeams& seams = {});
StepOutcome timed_destroy(const std::string& folder_path,
                          const std::function<std::vector<std::string>()>& arguments,
                          const platform::CommandOptions& options, const StepSeams& seams = {});
