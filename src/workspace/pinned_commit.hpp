#pragma once

#include <string>
#include <tl/expected.hpp>

// --commit: the one commit a run uses, in the engine's checkout or in tfrunner's own clone.

// Why the run cannot use the commit it was given, in words for the operator.
struct PinnedCommitError {
    std::string message;
};

// The checkout at `dir` must be at the commit `commit` (a full or abbreviated id) names, and
// is left as it is. The full id, or why not (not a Git checkout, no such commit, HEAD
// elsewhere).
tl::expected<std::string, PinnedCommitError> check_checkout_at(const std::string& dir,
                                                               const std::string& commit);

// In the clone just synced from origin's `branch`: `commit` checked out detached, when the
// branch holds it. The full id, or why not (unknown commit, not on the branch, git failing).
tl::expected<std::string, PinnedCommitError> check_out_commit(const std::string& repo_dir,
                                                              const std::string& branch,
                                                              const std::string& commit);
