/*
 * Checks the functions that turn folder needs into a run order, a folder being known by its index
 * in the needs list. One small stack feeds checks of wave numbers, cycle search, ordering and
 * dependency expansion, and the ordering rows share one parameterized test. No test changes shared
 * state or depends on another.
 */
#include "plan/folder_graph.hpp"

#include <gtest/gtest.h>

namespace {

// network(0), dns(1), apps/web(2) needs 0 and 1, apps/api(3) needs 0.
const FolderNeeds kStack = {{}, {}, {0, 1}, {0}};

TEST(FolderGraph, WavesCountTheLongestChainOfNeeds) {
    EXPECT_EQ(waves(kStack), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(waves({{1}, {2}, {}, {0, 2}}), (std::vector<int>{2, 1, 0, 3}));
    EXPECT_TRUE(waves({}).empty());
}

TEST(FolderGraph, FindsCyclesAndNamesThemInOrder) {
    EXPECT_FALSE(find_cycle(kStack));
    EXPECT_EQ(find_cycle({{1}, {0}}), (std::vector<std::size_t>{0, 1, 0}));
    // Folder 0 is outside the cycle, so the path starts at 1, and its first folder is repeated at
    // the end.
    EXPECT_EQ(find_cycle({{}, {2}, {3}, {1}}), (std::vector<std::size_t>{1, 2, 3, 1}));
    EXPECT_EQ(find_cycle({{0}}), (std::vector<std::size_t>{0, 0}));
}

struct OrderRow {
    const char* name;
    FolderNeeds needs;
    std::vector<std::size_t> entries;
    bool reverse;
    std::vector<std::size_t> expected;  // indexes into entries
};

// The expected orders match taking, at each step, the first entry whose prerequisites are done. In
// worst_index_order folders 3 and 2 must wait, so entry 2 (folder 1) leads, then entry 3 (folder
// 0), then entries 0 and 1.
const OrderRow kOrderRows[] = {
    {"worst_index_order", kStack, {3, 2, 1, 0}, false, {2, 3, 0, 1}},
    {"already_in_order", kStack, {0, 1, 2, 3}, false, {0, 1, 2, 3}},
    {"destroy_reverses", kStack, {0, 1, 2, 3}, true, {2, 1, 3, 0}},
    {"no_needs_keeps_selection", kStack, {1, 0}, false, {0, 1}},
    {"same_folder_twice", kStack, {2, 0, 2}, false, {1, 0, 2}},
    // 2 needs 1 needs 0; with 1 not selected, 2 still runs after 0.
    {"chain_through_unselected", {{}, {0}, {1}}, {2, 0}, false, {1, 0}},
    {"unrelated_stay_put", {{}, {}, {0}}, {1, 2, 0}, false, {0, 2, 1}},
};

class RunOrder : public testing::TestWithParam<OrderRow> {};

TEST_P(RunOrder, PrerequisitesFirstOtherwiseSelectionOrder) {
    const OrderRow& row = GetParam();
    EXPECT_EQ(run_order(row.entries, row.needs, row.reverse), row.expected);
}

INSTANTIATE_TEST_SUITE_P(FolderGraph, RunOrder, testing::ValuesIn(kOrderRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FolderGraph, WithDependenciesAddsTransitively) {
    EXPECT_EQ(with_dependencies({2}, kStack, false), (std::vector<std::size_t>{2, 0, 1}));
    EXPECT_EQ(with_dependencies({0}, kStack, true), (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ(with_dependencies({1}, kStack, false), (std::vector<std::size_t>{1}));
    // Added folders follow in index order, not in the order found: 1 leads to 2 and then to 0, yet
    // 0 is listed first.
    EXPECT_EQ(with_dependencies({1}, {{}, {2}, {0}}, false), (std::vector<std::size_t>{1, 0, 2}));
}

}  // namespace
