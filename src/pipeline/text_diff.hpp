#pragma once

#include <string>

// A unified diff from `old_text` (labelled `old_label`) to `new_text`, with three lines of
// context: empty when the texts are equal. The changed lines are matched by their longest
// common subsequence when that is cheap, else shown as one block removed and one added.
std::string unified_diff(const std::string& old_text, const std::string& new_text,
                         const std::string& old_label, const std::string& new_label);
