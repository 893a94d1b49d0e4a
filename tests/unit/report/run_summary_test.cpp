/*
 * Compares the summary table with exact text, since alignment, escaping and wording are all part
 * of the result. Reports are built by hand or taken from the shared sample, and the last test also
 * reads the run digest to see that both treat planned counts alike.
 */
#include "report/run_summary.hpp"

#include <gtest/gtest.h>

#include "report/run_digest.hpp"
#include "support/sample_report.hpp"

namespace {

using test_support::sample_report;

TEST(RunSummary, OneAlignedRowPerFolderWithTheResultWordsAndNoControlCharacters) {
    const std::string table = summary_table(sample_report());
    // The escape byte is shown as four visible characters that count towards the width: that name
    // takes 15 columns, so ACTION starts after 17.
    EXPECT_EQ(table,
              "FOLDER           ACTION  RESULT          DURATION  CHANGES\n"
              "apps/web         apply   succeeded       12.3s     +2 ~1 -0\n"
              "bad\\x1b[31mname  apply   failed at plan  3.0s      -\n"
              "(index 9)        apply   not run         -         -\n");
}

TEST(RunSummary, ColumnsLineUpOnTheScreenWithWideCharactersInANamesGap) {
    RunReport report;
    report.action = "plan_only";
    // The first name is 9 bytes in UTF-8 but 6 columns wide, so it gets one space to reach the 7
    // of the second, then the gap of two.
    report.folders = {{.name = "\u30c6\u30b9\u30c8", .result = FolderResult::kSucceeded},
                      {.name = "abcdefg", .result = FolderResult::kSucceeded}};
    // Three CJK characters take six columns, as "abcdef" does.
    EXPECT_EQ(summary_table(report),
              "FOLDER   ACTION     RESULT     DURATION  CHANGES\n"
              "\u30c6\u30b9\u30c8   plan_only  succeeded  0.0s      -\n"
              "abcdefg  plan_only  succeeded  0.0s      -\n");
}

// A plan's counts that were never applied are told apart, and only what was applied counts
// as changed.
TEST(RunSummary, PlannedCountsOfAnApplyThatDidNotEndWellAreNotChanges) {
    RunReport report;
    report.action = "apply";
    // Only c has applied_changes; a and b stopped at apply with nothing but the plan's counts.
    report.folders = {{.name = "a",
                       .result = FolderResult::kFailed,
                       .failed_step = "apply",
                       .changes = ChangeCounts{1, 0, 0}},
                      {.name = "b",
                       .result = FolderResult::kCancelled,
                       .failed_step = "apply",
                       .changes = ChangeCounts{0, 2, 0}},
                      {.name = "c",
                       .result = FolderResult::kSucceeded,
                       .changes = ChangeCounts{0, 0, 1},
                       .applied_changes = ChangeCounts{0, 0, 1}}};
    const std::string table = summary_table(report);
    EXPECT_NE(table.find("failed at apply  0.0s      planned +1 ~0 -0\n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("planned +0 ~2 -0"), std::string::npos) << table;
    // Matching from the duration on shows that the word planned does not stand before the counts.
    EXPECT_NE(table.find("0.0s      +0 ~0 -1\n"), std::string::npos) << table;
    const std::string totals = run_digest(report);
    EXPECT_NE(totals.find(", 1 changed\n"), std::string::npos) << totals;
}

}  // namespace
