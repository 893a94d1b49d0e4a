#pragma once

#include <optional>
#include <string>

// Where a folder's own configuration calls plantimestamp(), whose value is the moment of the
// plan: a plan that holds it differs on every run, so its fingerprint never equals an earlier
// one. The address of the first block that calls it ("terraform_data.stamp", "output.when",
// "locals"), or nothing. A call nested inside another call's arguments is not seen.
std::optional<std::string> plan_timestamp_address(const std::string& folder_path);
