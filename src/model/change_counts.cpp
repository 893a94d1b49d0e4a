#include "model/change_counts.hpp"

#include <charconv>

#include "text/strings.hpp"

namespace {

// The number written just before `label` ("3 to add"), when there is one.
std::optional<int> count_before(std::string_view line, std::string_view label) {
    const std::size_t at = line.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t begin = at;
    while (begin > 0 && line[begin - 1] >= '0' && line[begin - 1] <= '9') --begin;
    return whole_number<int>(line.substr(begin, at - begin));
}

std::optional<ChangeCounts> plan_counts(std::string_view line) {
    const auto add = count_before(line, " to add");
    const auto change = count_before(line, " to change");
    const auto destroy = count_before(line, " to destroy");
    if (!add || !change || !destroy) return std::nullopt;
    return ChangeCounts{*add, *change, *destroy};
}

// "Apply complete! Resources: 1 added, 0 changed, 0 destroyed." or "Destroy complete!
// Resources: 2 destroyed.".
std::optional<ChangeCounts> completion_counts(std::string_view line) {
    const auto destroy = count_before(line, " destroyed");
    if (!destroy) return std::nullopt;
    if (line.starts_with("Destroy complete!")) return ChangeCounts{0, 0, *destroy};
    const auto add = count_before(line, " added");
    const auto change = count_before(line, " changed");
    if (!add || !change) return std::nullopt;
    return ChangeCounts{*add, *change, *destroy};
}

}  // namespace

namespace {
// Summary lines are short; a longer line is some resource's content.
constexpr std::size_t kLongestCountLine = 4096;
}  // namespace

void ChangeCountScanner::line(std::string_view raw) {
    // Looks at the line's start only: a plan of millions of lines is read at the speed of
    // finding its line ends.
    // Past the colour codes Terraform puts before its text, never past blanks: a value the
    // configuration prints is indented in a plan.
    const std::string_view start = past_leading_colour_codes(raw);
    if (source_ == CountsFrom::kPlan) {
        if (start.starts_with("Changes to Outputs:")) {
            summary_seen_ = true;
            done_ = true;
        } else if (start.starts_with("No changes.")) {
            counts_ = ChangeCounts{};
            done_ = true;
        } else if (start.starts_with("Plan:")) {
            counts_ = plan_counts(without_colour_codes(start));
            summary_seen_ = counts_.has_value();
            done_ = true;
        }
    } else if (start.starts_with("Apply complete! Resources: ") ||
               start.starts_with("Destroy complete! Resources: ")) {
        counts_ = completion_counts(without_colour_codes(start));
        done_ = true;
    }
}

void ChangeCountScanner::feed(std::string_view piece) {
    while (!piece.empty() && !done_) {
        const std::size_t end = piece.find('\n');
        const std::string_view head = piece.substr(0, end);
        if (end == std::string_view::npos) {
            if (!skipping_long_) partial_.append(head);
            if (partial_.size() > kLongestCountLine) {
                partial_.clear();
                skipping_long_ = true;
            }
            return;
        }
        if (!skipping_long_) {
            if (partial_.empty()) {
                line(head);
            } else {
                partial_.append(head);
                line(partial_);
            }
        }
        partial_.clear();
        skipping_long_ = false;
        piece.remove_prefix(end + 1);
    }
}

std::optional<ChangeCounts> ChangeCountScanner::counts() {
    if (!done_ && !partial_.empty() && !skipping_long_) line(partial_);
    partial_.clear();
    return counts_;
}

std::optional<ChangeCounts> parse_change_counts(std::string_view terraform_output,
                                                CountsFrom source) {
    ChangeCountScanner scanner(source);
    scanner.feed(terraform_output);
    return scanner.counts();
}
