#pragma once

#include <string_view>

// What this binary is: its release version ("0.1.0") and the Git commit it was built from
// (abbreviated, "-dirty" when the tree had changes; empty when not built from a checkout).
std::string_view tfrunner_version();
std::string_view tfrunner_commit();
