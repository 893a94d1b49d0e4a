#pragma once

#include <optional>
#include <string>
#include <string_view>

// Terraform's "Error acquiring the state lock" diagnostic, read from its standard error.
struct StateLock {
    // The lock to release, whole to the end of its line; empty when Terraform did not say
    // which lock holds the state (the http backend's server answered something unreadable).
    std::string id;
    // The holder as Terraform described it; empty where it did not say. The http backend
    // describes this run's own refused request in "Lock Info:" instead of the holder's lock:
    // then only the ID (from "already locked: ID=...") is known.
    std::string who;
    std::string created;
    std::string operation;  // "OperationTypeApply" as Terraform gives it
    std::string path;
    std::string version;
};

// Colour and other control sequences (ESC [ ... letter) removed.
std::string without_colour_codes(std::string_view text);

// The held lock named in Terraform's standard error, or nothing unless Terraform's own first
// error is the state-lock error with a lock to name. Text that quotes the error (a command's
// output, a precondition's message) starts nothing.
std::optional<StateLock> parse_state_lock(std::string_view terraform_stderr);

// The one-line explanation for the operator: who holds the lock, since when, for what, its
// ID and the command that releases it (an ID that begins with "-" after "--"), or that the
// holder is unknown. Outside text in it is made visible, never raw; the
// command is exact wherever the path and the ID hold no control character or backslash.
std::string state_lock_warning(const std::string& folder_path, const StateLock& lock);

// Shell form of a word: as it stands when it needs no quoting, else in single quotes.
std::string shell_quoted(std::string_view word);
