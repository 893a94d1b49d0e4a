#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command/step_runner.hpp"

// The site's DNS registration tool, run after every apply.

// $HOSTRIG_PATH when set, else the site's standard place.
std::string hostrig_path();

// One line summing up a finished run of the tool.
std::string dns_summary_line(const std::vector<std::string>& argv, int exit_status,
                             std::string_view out, std::string_view err);

// $HOSTRIG_PATH --action=pihole_add --confirm --once, one at a time across folders; its
// summary line on success. A failure is left to the folder's guard (folder_failure), with the
// end of the tool's standard error.
StepOutcome run_dns_registration();
