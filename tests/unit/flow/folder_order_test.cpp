/*
 * Checks how a folder is held back when something it waits for did not succeed, and what its
 * record then says. Each row ends the prerequisite in one way; the test asks about the direct
 * dependant first, then about the next one down the chain.
 */
#include "flow/folder_order.hpp"

#include <gtest/gtest.h>

namespace {

struct BlockRow {
    const char* name;
    FolderResult prerequisite_end;
    bool ended;
    const char* expected;  // the dependant's result text; empty: it may start
};

const BlockRow kBlockRows[] = {
    {"succeeded", FolderResult::kSucceeded, true, ""},
    {"still_running", FolderResult::kNotRun, false, ""},
    {"failed", FolderResult::kFailed, true, "not run: needs network, which failed"},
    {"declined", FolderResult::kSkipped, true, "not run: needs network, which was declined"},
    {"cancelled", FolderResult::kCancelled, true, "not run: needs network, which was cancelled"},
};

class Blocking : public testing::TestWithParam<BlockRow> {};

// apps/web (entry 0) waits for network (entry 1); apps/api (entry 2) waits for apps/web and,
// through it, network.
TEST_P(Blocking, ADependantStartsOnlyAfterItsPrerequisitesSucceeded) {
    const BlockRow& row = GetParam();
    RunReport report;
    report.folders = {{.name = "apps/web"}, {.name = "network"}, {.name = "apps/api"}};
    report.folders[1].result = row.prerequisite_end;
    // All numbers are entry positions: network (1) goes first, then apps/web (0), then apps/api
    // (2).
    const SelectionOrder order{.order = {1, 0, 2}, .waits_for = {{1}, {}, {0, 1}}};
    // Until network has ended, its kNotRun is no failure, so still_running expects no blocker.
    std::vector<bool> ended{false, row.ended, false};
    const std::optional<std::size_t> blocker = blocking_entry(order, 0, ended, report);
    EXPECT_EQ(blocker.has_value(), *row.expected != '\0');
    EXPECT_EQ(result_text(report.folders[0]), *row.expected ? row.expected : "not run");
    if (!blocker) return;
    EXPECT_EQ(report.folders[0].blocked_by, "network");
    // Kept back in turn, apps/web passes on what stopped it.
    ended[0] = true;
    // The blocker is entry 0, the nearer one, while blocked_by still names network, where the
    // trouble began.
    EXPECT_EQ(blocking_entry(order, 2, ended, report), std::optional<std::size_t>(0));
    EXPECT_EQ(report.folders[2].blocked_by, "network");
    EXPECT_EQ(result_text(report.folders[2]), row.expected);
}

INSTANTIATE_TEST_SUITE_P(FolderOrder, Blocking, testing::ValuesIn(kBlockRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
