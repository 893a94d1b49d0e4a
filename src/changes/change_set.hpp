#pragma once

#include <optional>
#include <string>
#include <vector>

#include "changes/fingerprint.hpp"

namespace changes {

// What a plan does, counted as Terraform counts it: each resource change once, so
// ["delete","create"] and ["create","delete"] are one replace, not a create and a delete.
struct ChangeCounts {
    int create = 0;
    int update = 0;
    int delete_ = 0;
    int replace = 0;
    int read = 0;
    int move = 0;    // a previous_address other than the address (with or without other change)
    int import = 0;  // "importing"
    int forget = 0;
    int drift = 0;    // resource_drift entries Terraform shows: named by relevant_attributes
    int outputs = 0;  // output changes that are not no-op
    int unknown = 0;  // resource changes whose actions tfrunner does not know
    friend bool operator==(const ChangeCounts&, const ChangeCounts&) = default;

    ChangeCounts& operator+=(const ChangeCounts& other);
    // Resource changes of any kind but drift and outputs.
    int resources() const;
};

// A delete or a replace, with Terraform's reason.
struct Removal {
    std::string address;
    bool replace = false;         // false: a delete
    std::string action_reason{};  // Terraform's word as given; empty when it gave none
    // The attributes that force a replace, as written in the configuration: subnet_id,
    // tags["name"], rule[0].port.
    std::vector<std::string> replace_paths{};
    std::optional<std::string> deposed{};  // a deposed object's key
    friend bool operator==(const Removal&, const Removal&) = default;

    // Terraform's reason in words: "no longer in the configuration", "tainted", "cannot be
    // updated in place: `subnet_id`"; an unknown reason as given; empty when none.
    std::string reason_text() const;
};

// One folder's plan as `terraform show -json` gives it, reduced to what the digest needs.
// It holds no value of the plan: values only reach the fingerprints.
struct ChangeSet {
    std::string format_version;
    std::string terraform_version{};
    ChangeCounts counts{};
    std::vector<Removal> removals{};             // in the plan's order
    std::vector<std::string> changed_outputs{};  // names of outputs that change, in order
    // Resource changes with actions tfrunner does not know, as "ADDRESS: a,b" (never
    // dropped: the digest shows them as given).
    std::vector<std::string> unknown_actions{};
    // Whether applying the plan would do anything (the plan's own "applyable"; moves and
    // output-only changes too), as Terraform's -detailed-exitcode answers.
    bool applyable = false;
    bool errored = false;  // Terraform met an error while planning
    bool complete = true;  // false: a partial plan (deferred changes)
    // Resource instances in the state the plan started from (prior_state): 0 for a folder
    // whose state is new or empty, as for a prerequisite first created in this run.
    int prior_resources = 0;
    // Keyed hashes: equal exactly when the change sets are identical (addresses, actions and
    // values), or, for `shape`, have the same addresses and actions.
    Fingerprint fingerprint{};
    Fingerprint shape{};
};

}  // namespace changes
