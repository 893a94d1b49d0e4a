#pragma once

#include <map>
#include <optional>
#include <string>
#include <tl/expected.hpp>

// What --approve-digest names: a reviewed run's digest ("sha256:" and 64 hex digits), or the
// path of that run's JSON report, which also holds each folder's fingerprint, so that a
// refusal can name each folder whose change set moved.
struct ApprovedReview {
    std::string digest;
    // From a report: each folder's fingerprint (hex), none for a plan that failed.
    std::optional<std::map<std::string, std::optional<std::string>>> fingerprints{};
    std::optional<std::string> action{};  // from a report: "apply", "destroy", "plan_only"
    std::optional<std::string> workspace{};
};

// Reads what was given; the error says what is wrong with it.
tl::expected<ApprovedReview, std::string> read_approved_review(const std::string& given);
