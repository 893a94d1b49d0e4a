#include "report/run_summary.hpp"

#include <array>
#include <vector>

#include "text/display_columns.hpp"
#include "text/time_text.hpp"
#include "text/visible_text.hpp"

namespace {

constexpr std::size_t kColumns = 5;
using Row = std::array<std::string, kColumns>;

}  // namespace

std::string summary_table(const RunReport& report) {
    std::vector<Row> rows{{"FOLDER", "ACTION", "RESULT", "DURATION", "CHANGES"}};
    for (const FolderRecord& folder : report.folders) {
        const std::string name =
            folder.name.empty() ? "(index " + std::to_string(folder.index) + ")" : folder.name;
        const bool ran = folder.result != FolderResult::kNotRun;
        rows.push_back({display_text(name), report.action, display_text(result_text(folder)),
                        ran ? ticker_time_text(folder.duration_seconds) : "-",
                        change_counts_text(folder.changes)});
    }
    std::array<std::size_t, kColumns> width{};
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], columns(row[c]));
    }
    std::string table;
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < kColumns; ++c) {
            table += row[c];
            if (c + 1 < kColumns) table.append(width[c] - columns(row[c]) + 2, ' ');
        }
        table += '\n';
    }
    return table;
}
