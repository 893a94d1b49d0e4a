#pragma once

#include <string>

#include "model/run_report.hpp"

// The run summary: a header and one row per folder (name, action, result, duration,
// Terraform's counts), columns padded to line up, each line ending in a line break. Folder
// names come from the repository: control characters in them show as their escapes, and the
// columns are counted as the terminal shows them (a CJK character takes two).
std::string summary_table(const RunReport& report);
