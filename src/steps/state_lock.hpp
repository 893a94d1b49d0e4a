#pragma once

#include <optional>
#include <string>
#include <string_view>

// Terraform's "Error acquiring the state lock" diagnostic, read from its standard error.
struct StateLock {
    std::string id;  // the lock to release
    // The holder as Terraform described it; empty where it did not say. Some backends
    // (http) describe this run's own refused request in "Lock Info:" instead of the
    // holder's lock: then only the ID (from "already locked: ID=...") is known.
    std::string who;
    std::string created;
    std::string operation;  // "OperationTypeApply" as Terraform gives it
    std::string path;
    std::string version;
};

// The held lock named in Terraform's standard error, or nothing when the text does not carry
// the state-lock error or names no lock ID.
std::optional<StateLock> parse_state_lock(std::string_view terraform_stderr);

// The one-line explanation for the operator: who holds the lock, since when, for what, its
// ID and the command that releases it. Outside text in it is made visible, never raw; the
// command is exact wherever the path and the ID hold no control character or backslash.
std::string state_lock_warning(const std::string& folder_path, const StateLock& lock);
