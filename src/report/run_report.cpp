/*
 * Finds Terraform's change counts in its output and puts results and counts into words. feed cuts
 * the output into lines, keeping a line split between pieces in partial_ until its end arrives;
 * each line goes through counts_of_line, and a later match replaces an earlier one. counts reads a
 * last line that had no line break, so it belongs after the final feed.
 */
#include "report/run_report.hpp"

#include "text/strings.hpp"

#include <charconv>

std::string_view result_word(FolderResult result) {
    switch (result) {
        case FolderResult::kSucceeded:
            return "succeeded";
        case FolderResult::kFailed:
            return "failed";
        case FolderResult::kSkipped:
            return "skipped";
        case FolderResult::kCancelled:
            return "cancelled";
        case FolderResult::kNotRun:
            // Falls to the return below, which also answers for a value with no case here.
            break;
    }
    return "not_run";
}

std::string result_text(const FolderRecord& folder) {
    switch (folder.result) {
        case FolderResult::kFailed:
            return folder.failed_step ? "failed at " + *folder.failed_step : "failed";
        case FolderResult::kNotRun:
            return "not run";
        default:
            return std::string(result_word(folder.result));
    }
}

namespace {

// Removes terminal control sequences (ESC [ parameters final-byte) and lone escapes.
// The number written just before `label` ("3 to add"), when there is one.
std::optional<int> count_before(std::string_view line, std::string_view label) {
    const std::size_t at = line.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    // In "Plan: 12 to add" the label " to add" starts right after the 2, and begin walks back to
    // the 1, giving 12.
    std::size_t begin = at;
    while (begin > 0 && line[begin - 1] >= '0' && line[begin - 1] <= '9') --begin;
    int value = 0;
    const auto [end, error] = std::from_chars(line.data() + begin, line.data() + at, value);
    // No digits before the label, or a number too large for int, ends here as no count.
    if (error != std::errc() || end != line.data() + at) return std::nullopt;
    return value;
}

// Whether the line, past leading blanks and colour codes, begins as a count line does. Looks
// at the line's start only: a plan of millions of lines is read at the speed of finding its
// line ends.
bool may_hold_counts(std::string_view raw) {
    std::size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] == ' ' || raw[i] == '\t') {
            ++i;
        } else if (raw[i] == '\x1b') {
            ++i;
            if (i < raw.size() && raw[i] == '[') {
                ++i;
                while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7e)) ++i;
                ++i;  // the final byte
            }
        } else {
            break;
        }
    }
    // A colour code cut off at the line's end leaves i one past the size, where substr would
    // throw; min prevents that.
    const std::string_view rest = raw.substr(std::min(i, raw.size()));
    return rest.starts_with("Plan:") || rest.starts_with("No changes.");
}

std::optional<ChangeCounts> counts_of_line(std::string_view raw) {
    if (!may_hold_counts(raw)) return std::nullopt;  // most lines: no copy made
    const std::string plain = without_colour_codes(raw);
    std::string_view line = plain;
    // For a line of blanks only, find_first_not_of gives npos and min turns it into the whole
    // length.
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
    if (line.starts_with("No changes.")) return ChangeCounts{};
    if (!line.starts_with("Plan: ")) return std::nullopt;
    const auto add = count_before(line, " to add");
    const auto change = count_before(line, " to change");
    const auto destroy = count_before(line, " to destroy");
    // One missing count rejects the line; "Plan: 3 to add, 1 to change, 0 to destroy." gives 3, 1
    // and 0.
    if (!add || !change || !destroy) return std::nullopt;
    return ChangeCounts{*add, *change, *destroy};
}

}  // namespace

namespace {
// "Plan:" lines are short; a longer line is some resource's content.
constexpr std::size_t kLongestCountLine = 4096;
}  // namespace

void ChangeCountScanner::line(std::string_view text) {
    // A line without counts leaves the earlier ones in place.
    if (auto counts = counts_of_line(text)) last_ = counts;
}

void ChangeCountScanner::feed(std::string_view piece) {
    while (!piece.empty()) {
        const std::size_t end = piece.find('\n');
        const std::string_view head = piece.substr(0, end);
        if (end == std::string_view::npos) {
            if (!skipping_long_) partial_.append(head);
            // Past the limit the rest of the line is dropped piece by piece until its line break,
            // so one huge line cannot fill memory.
            if (partial_.size() > kLongestCountLine) {
                partial_.clear();
                skipping_long_ = true;
            }
            return;
        }
        if (!skipping_long_) {
            // A line that lies whole in this piece is read in place, without a copy.
            if (partial_.empty()) {
                line(head);
            } else {
                partial_.append(head);
                line(partial_);
            }
        }
        partial_.clear();
        // The line break ends the skipping too, so the next line is read normally.
        skipping_long_ = false;
        piece.remove_prefix(end + 1);
    }
}

std::optional<ChangeCounts> ChangeCountScanner::counts() {
    if (!partial_.empty() && !skipping_long_) line(partial_);
    partial_.clear();
    return last_;
}

std::optional<ChangeCounts> parse_change_counts(std::string_view terraform_output) {
    ChangeCountScanner scanner;
    scanner.feed(terraform_output);
    return scanner.counts();
}

std::string change_counts_text(const std::optional<ChangeCounts>& changes) {
    if (!changes) return "-";
    // All zero means a plan that found nothing to do, unlike absent counts, which show as "-".
    if (*changes == ChangeCounts{}) return "no changes";
    return "+" + std::to_string(changes->add) + " ~" + std::to_string(changes->change) + " -" +
           std::to_string(changes->destroy);
}
