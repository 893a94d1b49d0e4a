/*
 * Builds the table in two passes: the header and folders become rows of finished text, and once
 * the widest cell of each column is known, the rows are padded and joined. Names and results are
 * made displayable before they are measured, so the widths match what is printed.
 */
#include "report/run_summary.hpp"

#include <array>
#include <vector>

#include "text/display_columns.hpp"
#include "text/time_text.hpp"
#include "text/visible_text.hpp"

namespace {

constexpr std::size_t kColumns = 5;
using Row = std::array<std::string, kColumns>;

// After an apply or a destroy, what was done; a plan's counts that were never applied (a
// failed, cancelled or declined apply) are marked as planned.
std::string changes_column(const FolderRecord& folder, bool changing_run) {
    if (!changing_run || folder.applied_changes) {
        return change_counts_text(folder.applied_changes ? folder.applied_changes : folder.changes);
    }
    // A failed apply whose plan had 2 to add and 1 to change shows "planned +2 ~1 -0"; all-zero
    // counts stay "no changes".
    if (folder.changes &&
        (folder.changes->add + folder.changes->change + folder.changes->destroy) > 0)
        return "planned " + change_counts_text(folder.changes);
    return change_counts_text(folder.changes);
}

}  // namespace

std::string summary_table(const RunReport& report) {
    std::vector<Row> rows{{"FOLDER", "ACTION", "RESULT", "DURATION", "CHANGES"}};
    const bool changing_run = report.action == "apply" || report.action == "destroy";
    for (const FolderRecord& folder : report.folders) {
        const std::string name =
            folder.name.empty() ? "(index " + std::to_string(folder.index) + ")" : folder.name;
        const bool ran = folder.result != FolderResult::kNotRun;
        rows.push_back({display_text(name), report.action, display_text(result_text(folder)),
                        ran ? ticker_time_text(folder.duration_seconds) : "-",
                        changes_column(folder, changing_run)});
    }
    std::array<std::size_t, kColumns> width{};
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], columns(row[c]));
    }
    std::string table;
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < kColumns; ++c) {
            table += row[c];
            // Two blanks part the columns, and the last one gets no padding. The width is the
            // column's maximum, so the subtraction cannot wrap below zero.
            if (c + 1 < kColumns) table.append(width[c] - columns(row[c]) + 2, ' ');
        }
        table += '\n';
    }
    return table;
}
