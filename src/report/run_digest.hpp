#pragma once

#include <string>
#include <string_view>

#include "model/run_report.hpp"

// The end of a run in a few lines, for an operator who does not scroll back: one line per
// folder that did not succeed (the folder, where it stopped, the first line of its error),
// then one line of totals.
std::string run_digest(const RunReport& report);

// A failed command's standard error as the report keeps it: colour codes removed, control
// characters escaped, at most kMaxErrorText bytes (the first part and the last part, where
// Terraform puts the cause).
inline constexpr std::size_t kMaxErrorText = 4000;
std::string bounded_error_text(std::string_view standard_error);

// The line that says what went wrong: Terraform's first "Error: ..." line, else the first
// line that is not blank, without Terraform's diagnostic frame ("│ ").
std::string first_error_line(std::string_view error_text);
