#pragma once

#include <cstddef>
#include <string>

#include "changes/change_digest.hpp"

namespace changes {

// The digest for a terminal, each line at most `width` columns (names and addresses
// escaped, a line too long cut with "..."): first what the plans destroy, then the totals,
// the folders with changes in dependency order, those without, those that failed and those
// not planned. No value of any plan appears. ANSI colour only when `colour`.
std::string digest_text(const Digest& digest, std::size_t width, bool colour);

// "+1 ~2 -0 -/+1" and, when there are any, "read 1", "move 1", "import 1", "forget 1",
// "drift 1", "unknown 1": a change set's counts in a few columns.
std::string counts_text(const ChangeCounts& counts);

// What a plan does to one resource, for "-/+ web  terraform_data.a: tainted".
std::string removal_line(const Removal& removal);

}  // namespace changes
