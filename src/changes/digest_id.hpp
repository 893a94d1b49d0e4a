#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "changes/fingerprint.hpp"

namespace changes {

// One folder's part of a run's digest: its fingerprint, or none when its plan failed or could
// not be read. A folder without changes has the fingerprint of its empty change set.
struct DigestEntry {
    std::string folder;
    std::optional<Fingerprint> fingerprint;
};

// "sha256:<64 hex>" naming a whole reviewed run: the action, the workspace and every folder's
// fingerprint (keyed already), whatever order the folders are given in. Equal exactly when
// the same folders would make the same changes, for the same action and workspace.
std::string run_digest_id(std::string_view action, std::string_view workspace,
                          std::vector<DigestEntry> folders);

}  // namespace changes
