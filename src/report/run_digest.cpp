/*
 * Turns a finished run's records into its closing lines and prepares the error text they quote.
 * bounded_error_text shortens and escapes raw standard error; first_error_line picks one line out
 * of such a text, and run_digest sets it after the folder's label and result. run_digest does not
 * escape that line again, so an error must have been escaped before it is stored in a record.
 */
#include "report/run_digest.hpp"

#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

// Each mark is three bytes in UTF-8, so it is compared and removed as a string, not as one char.
constexpr std::string_view kFrameMarks[] = {"\u2577", "\u2502", "\u2575"};  // ╷ │ ╵

// The line without leading blanks and Terraform's frame marks.
std::string_view unframed(std::string_view line) {
    // A removed mark calls for another round, since blanks or a further mark may follow: "│ Error:
    // x" loses the mark in the first round and the blank in the second.
    for (bool again = true; again;) {
        again = false;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        for (const std::string_view mark : kFrameMarks) {
            if (line.substr(0, mark.size()) == mark) {
                line.remove_prefix(mark.size());
                again = true;
            }
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

std::string folder_label(const FolderRecord& folder) {
    return folder.name.empty() ? "(index " + std::to_string(folder.index) + ")"
                               : visible_text(folder.name);
}

int total(const ChangeCounts& counts) {
    return counts.add + counts.change + counts.destroy;
}

// After an apply or a destroy, only what was done counts as changed; after plans, what they
// would change.
bool has_changes(const FolderRecord& folder, bool changing_run) {
    // Without applied_changes the folder counts as unchanged here, even when its plan showed
    // changes.
    if (changing_run) return folder.applied_changes && total(*folder.applied_changes) > 0;
    // Either flag is enough, whether the counts are absent or all zero.
    if (folder.drifted || folder.reviewed_changes) return true;
    return folder.changes &&
           (folder.changes->add + folder.changes->change + folder.changes->destroy) > 0;
}

}  // namespace

std::string bounded_error_text(std::string_view standard_error) {
    // Colour codes go before the cut, so they use up none of the limit and cannot be split by it.
    // The view below points into this string.
    const std::string plain = without_colour_codes(standard_error);
    std::string_view text = plain;
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::string bounded;
    if (text.size() <= kMaxErrorText) {
        bounded = text;
    } else {
        // A text of 5000 bytes keeps its first 2000 and last 2000, and the line between them says
        // 1000 bytes were left out.
        const std::size_t part = kMaxErrorText / 2;
        bounded = std::string(text.substr(0, part)) + "\n[... " +
                  std::to_string(text.size() - 2 * part) + " bytes left out ...]\n" +
                  std::string(text.substr(text.size() - part));
    }
    return visible_lines(bounded);
}

std::string first_error_line(std::string_view error_text) {
    std::string_view first_nonblank;
    std::size_t start = 0;
    // The last line sets end to the size, so start passes it and the loop stops; an empty text
    // gets one round and yields an empty string.
    while (start <= error_text.size()) {
        std::size_t end = error_text.find('\n', start);
        if (end == std::string_view::npos) end = error_text.size();
        const std::string_view line = unframed(error_text.substr(start, end - start));
        // An "Error: " line wins even after other text: "Warning: a" followed by "│ Error: b"
        // gives "Error: b".
        if (line.substr(0, 7) == "Error: ") return std::string(line);
        if (first_nonblank.empty() && !line.empty()) first_nonblank = line;
        start = end + 1;
    }
    return std::string(first_nonblank);
}

std::string run_digest(const RunReport& report) {
    int succeeded = 0, failed = 0, cancelled = 0, killed = 0, not_run = 0, skipped = 0, changed = 0;
    std::string lines;
    const bool changing_run = report.action == "apply" || report.action == "destroy";
    for (const FolderRecord& folder : report.folders) {
        // This comes before the switch because succeeded and skipped folders leave the round
        // there. A failed folder that applied some changes counts as well.
        if (has_changes(folder, changing_run) && folder.result != FolderResult::kNotRun) ++changed;
        switch (folder.result) {
            case FolderResult::kSucceeded:
                ++succeeded;
                continue;
            case FolderResult::kSkipped:
                ++skipped;
                continue;
            case FolderResult::kFailed:
                ++failed;
                break;
            case FolderResult::kCancelled:
                ++cancelled;
                break;
            case FolderResult::kKilled:
                ++killed;
                break;
            case FolderResult::kNotRun:
                ++not_run;
                break;
        }
        std::string line = folder_label(folder) + ": " + visible_text(result_text(folder));
        // A failed folder's result_text already names its step, so the step is added for these two
        // results only.
        if ((folder.result == FolderResult::kCancelled || folder.result == FolderResult::kKilled) &&
            folder.failed_step) {
            line += " at " + *folder.failed_step;
        }
        if (folder.error) {
            const std::string cause = first_error_line(*folder.error);
            if (!cause.empty()) line += ": " + cause;  // escaped when it was kept
        }
        lines += line + "\n";
    }
    // Killed and skipped appear only above zero, the other totals even at zero. A changed folder
    // is also counted under its result, so the numbers need not add up to the number of folders.
    std::string totals = std::to_string(succeeded) + " succeeded, " + std::to_string(failed) +
                         " failed, " + std::to_string(cancelled) + " cancelled, " +
                         std::to_string(not_run) + " not run, ";
    if (killed > 0) totals += std::to_string(killed) + " killed, ";
    if (skipped > 0) totals += std::to_string(skipped) + " skipped, ";
    totals += std::to_string(changed) + " changed";
    return lines + "Totals: " + totals + "\n";
}
