#pragma once

#include <string>
#include <string_view>

// After a Terraform step's error line: one WARNING that explains what Terraform's standard
// error shows, when it shows a program that reached for the terminal (Terraform has none),
// a state lock held by someone else or a saved plan that went stale. Nothing otherwise. Never acts
// on the lock: releasing it is the operator's call.
void log_failure_hints(const std::string& folder_path, std::string_view terraform_stderr);

// The hint for a program of Terraform's that reached for the terminal.
extern const char* const kNoTerminalHint;
