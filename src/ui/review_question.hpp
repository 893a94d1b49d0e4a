#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "changes/change_digest.hpp"

// One folder of a reviewed run as the question shows it, beside the digest of its plan.
struct ReviewRow {
    std::string name;                                // as the repository spells it: escaped here
    int deletions = 0;                               // resources deleted or replaced
    std::optional<std::string> waits_for{};          // a prerequisite made in this run
    std::optional<std::string> replanned_because{};  // the prerequisite whose apply moved it
};

// What the question is about: the digest of the plans (for the terminal's width), a line for
// each folder that waits for a prerequisite or was planned again, and, when any plan deletes
// or replaces something, the line that counts the deletions, last. Names are escaped.
// `digest_id`, when given, follows the digest as "Digest: sha256:...".
// `colour_wanted` is the run's choice; colour is used only on a terminal.
std::string review_screen(const changes::Digest& digest, const std::vector<ReviewRow>& rows,
                          bool colour_wanted, const std::string& digest_id = {});

// The run's one question (or the second one, for re-planned folders): only a typed "yes"
// agrees; keys typed before it appeared are discarded; the end of input is a no.
bool confirm_review(std::size_t folders, bool destroy);

// The question alone, its answer read elsewhere (while folders go on): keys typed before it
// appeared are discarded.
void ask_review(std::size_t folders, bool destroy);
