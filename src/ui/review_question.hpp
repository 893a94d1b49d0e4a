#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// One folder of a reviewed run as the question shows it.
struct ReviewRow {
    std::string name;     // as the repository spells it: escaped here
    std::string changes;  // "+1 ~0 -2", "no changes"
    bool has_changes = false;
    int deletions = 0;                               // resources deleted, replaced ones included
    std::optional<std::string> waits_for{};          // a prerequisite made in this run
    std::optional<std::string> replanned_because{};  // the prerequisite whose apply moved it
};

// The folders under review, one line each, then, when any plan deletes or replaces
// something, the line that counts the deletions. Names are escaped for the terminal.
std::string review_listing(const std::vector<ReviewRow>& rows);

// The run's one question (or the second one, for re-planned folders): only a typed "yes"
// agrees; keys typed before it appeared are discarded; the end of input is a no.
bool confirm_review(std::size_t folders, bool destroy);
