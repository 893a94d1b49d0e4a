#pragma once

#include <string>

#include "model/run_report.hpp"

// "sha256:..." naming a reviewed run's plans: the action (a plan-only run's plans are those an
// apply makes), the workspace and each folder's fingerprint, none for a folder whose plan was
// not read. What --plan-only --review prints last and --approve-digest compares.
std::string review_digest_of(const RunReport& report);
