// --select patterns over the folder names.

#include "selection/folder_patterns.hpp"

#include <gtest/gtest.h>

namespace {

// Builds the records in memory only; nothing is created under /r. The order of the names is kept,
// so a name's position is the index that the rows expect.
std::vector<TerraformFolder> folders_named(const std::vector<std::string>& names) {
    std::vector<TerraformFolder> folders;
    for (const auto& name : names) folders.push_back({"/r/" + name, name, {"main.tf"}});
    return folders;
}

const std::vector<std::string> kTree{"network",  "apps/web",  "apps/web/eu",
                                     "apps/api", "envs/prod", "dns/prod"};

struct PatternCase {
    const char* label;
    std::vector<std::string> patterns;
    std::vector<int> indexes;
    // Patterns that select no folder, while the others still count. "apps" is one of them: it is
    // only a parent directory, not a name in the list.
    std::vector<std::string> unmatched;
};

class Patterns : public testing::TestWithParam<PatternCase> {};

TEST_P(Patterns, SelectInPatternOrderOnce) {
    const PatternSelection got = select_by_patterns(folders_named(kTree), GetParam().patterns);
    EXPECT_EQ(got.indexes, GetParam().indexes);
    EXPECT_EQ(got.unmatched, GetParam().unmatched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Patterns,
    testing::Values(
        PatternCase{"exact_name", {"apps/web"}, {1}, {}},
        PatternCase{"star_stays_within_one_level", {"apps/*"}, {1, 3}, {}},
        PatternCase{"leading_star", {"*/prod"}, {4, 5}, {}},
        PatternCase{
            "pattern_order_then_list_order", {"network", "*/prod", "apps/web"}, {0, 4, 5, 1}, {}},
        PatternCase{"duplicate_runs_once", {"apps/*", "apps/api", "apps/web"}, {1, 3}, {}},
        PatternCase{"question_mark_and_class", {"apps/we?/[a-f]u"}, {2}, {}},
        PatternCase{
            "unmatched_named_in_order", {"nope", "apps/web", "apps"}, {1}, {"nope", "apps"}},
        PatternCase{"star_does_not_cross_slash", {"*"}, {0}, {}}),
    [](const testing::TestParamInfo<PatternCase>& param_info) {
        return std::string(param_info.param.label);
    });

// Names that are patterns themselves, and the hidden directories Terraform and Git keep.
const std::vector<std::string> kOddTree{"env1",       "env[1]",  "apps/a/.terraform/modules/m",
                                        "apps/a/b/c", ".hidden", "x*"};

// A fixture of its own, since a TEST_P body runs for every row instantiated on its fixture:
// sharing Patterns would also run these rows against kTree.
class OddPatterns : public testing::TestWithParam<PatternCase> {};

TEST_P(OddPatterns, ExactNamesAloneWildcardsSkipHiddenParts) {
    const PatternSelection got = select_by_patterns(folders_named(kOddTree), GetParam().patterns);
    EXPECT_EQ(got.indexes, GetParam().indexes);
    EXPECT_EQ(got.unmatched, GetParam().unmatched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OddPatterns,
    testing::Values(
        PatternCase{"exact_name_with_a_class_in_it", {"env[1]"}, {1}, {}},
        PatternCase{"the_class_as_a_pattern_still_matches", {"env[12]"}, {0}, {}},
        PatternCase{"escaped_class_is_the_name", {"env\\[1\\]"}, {1}, {}},
        PatternCase{"exact_name_with_a_star", {"x*"}, {5}, {}},
        PatternCase{"stars_skip_dot_parts", {"apps/*/*/*/*"}, {}, {"apps/*/*/*/*"}},
        PatternCase{"stars_still_reach_plain_parts", {"apps/*/*/*"}, {3}, {}},
        PatternCase{"a_dot_written_out_matches", {"apps/a/.terraform/*/*"}, {2}, {}},
        PatternCase{"exact_hidden_name", {"apps/a/.terraform/modules/m"}, {2}, {}},
        PatternCase{"star_skips_a_hidden_top", {"*"}, {0, 1, 5}, {}},
        // "**" reaches every depth, never into a part that begins with ".".
        PatternCase{"double_star_is_every_plain_folder", {"**"}, {0, 1, 3, 5}, {}},
        PatternCase{"double_star_below_a_folder", {"apps/**"}, {3}, {}},
        PatternCase{"double_star_takes_no_part_too", {"**/env1"}, {0}, {}},
        PatternCase{"double_star_between", {"apps/**/c"}, {3}, {}},
        PatternCase{"double_star_never_enters_dot_parts", {"apps/**/m"}, {}, {"apps/**/m"}},
        PatternCase{"a_dot_written_out_after_double_star", {"apps/**/.terraform/**"}, {2}, {}},
        PatternCase{"double_star_inside_a_part_is_a_star", {"ap**/*/b/c"}, {3}, {}}),
    [](const testing::TestParamInfo<PatternCase>& param_info) {
        return std::string(param_info.param.label);
    });

}  // namespace
