/*
 * Compares the whole text of summary tables built from in-memory reports, so widths, gaps, header
 * and line ends are all fixed by the expected strings. The first test covers each kind of result,
 * the second how names are measured.
 */
#include "report/run_summary.hpp"

#include <gtest/gtest.h>

#include "support/sample_report.hpp"

namespace {

using test_support::sample_report;

TEST(RunSummary, OneAlignedRowPerFolderWithTheResultWordsAndNoControlCharacters) {
    const std::string table = summary_table(sample_report());
    // The escape byte is spelled out as four visible characters, making that name 15 wide; with a
    // gap of two, ACTION starts at column 17, counted from 0. A folder without a name shows its
    // index.
    EXPECT_EQ(table,
              "FOLDER           ACTION  RESULT          DURATION  CHANGES\n"
              "apps/web         apply   succeeded       12.3s     +2 ~1 -0\n"
              "bad\\x1b[31mname  apply   failed at plan  3.0s      -\n"
              "(index 9)        apply   not run         -         -\n");
}

TEST(RunSummary, ColumnsLineUpOnTheScreenWithWideCharactersInANamesGap) {
    RunReport report;
    report.action = "plan_only";
    report.folders = {{.name = "\u30c6\u30b9\u30c8", .result = FolderResult::kSucceeded},
                      {.name = "abcdefg", .result = FolderResult::kSucceeded}};
    // Three CJK characters take six columns, as "abcdef" does.
    EXPECT_EQ(summary_table(report),
              "FOLDER   ACTION     RESULT     DURATION  CHANGES\n"
              "\u30c6\u30b9\u30c8   plan_only  succeeded  0.0s      -\n"
              "abcdefg  plan_only  succeeded  0.0s      -\n");
}

}  // namespace
