// The pure parts of choosing folders without the menu: --select patterns, which folders a set
// of changed paths touches, the local module scan, and names made visible.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "workspace/git_changes.hpp"
#include "selection/changed_folders.hpp"
#include "selection/folder_patterns.hpp"
#include "selection/module_sources.hpp"
#include "platform/files/file_system.hpp"
#include "platform/terminal/visible_text.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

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
    [](const testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.label); });

struct ChangeCase {
    const char* label;
    std::vector<std::string> changed_paths;
    ModuleCalls calls;
    std::vector<std::pair<std::size_t, std::string>> expected;  // index, module
    std::vector<std::string> gone = {};
};

class Changes : public testing::TestWithParam<ChangeCase> {};

TEST_P(Changes, MapToTheDeepestFolderAndThroughModules) {
    // 0 network, 1 apps/web, 2 apps/web/eu, 3 apps/api, 4 modules/vpc, 5 envs/prod
    const std::vector<std::string> names{"network",  "apps/web",    "apps/web/eu",
                                         "apps/api", "modules/vpc", "envs/prod"};
    std::vector<std::pair<std::size_t, std::string>> got;
    for (const auto& folder :
         changed_folders(names, GetParam().changed_paths, GetParam().calls, GetParam().gone))
        got.emplace_back(folder.index, folder.module);
    EXPECT_EQ(got, GetParam().expected);
}

const ModuleCalls kCalls{{"apps/web", {"modules/vpc"}},
                         {"apps/api", {"modules/vpc"}},
                         {"envs/prod", {"modules/stack"}},
                         {"modules/stack", {"modules/stack/inner", "modules/vpc"}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Changes,
    testing::Values(
        ChangeCase{"own_file", {"network/main.tf"}, {}, {{0, ""}}},
        ChangeCase{"deepest_folder_wins", {"apps/web/eu/main.tf"}, {}, {{2, ""}}},
        ChangeCase{"sub_directory_of_a_folder", {"apps/api/templates/user_data.sh"}, {}, {{3, ""}}},
        ChangeCase{"top_level_and_unknown_paths_touch_nothing", {"README.md", "docs/a.md"}, {}, {}},
        ChangeCase{"module_used_by_two_folders_and_a_module_of_a_module",
                   {"modules/vpc/variables.tf"},
                   kCalls,
                   {{1, "modules/vpc"}, {3, "modules/vpc"}, {4, ""}, {5, "modules/vpc"}}},
        ChangeCase{"module_that_is_no_folder",
                   {"modules/stack/inner/x.tf"},
                   kCalls,
                   {{5, "modules/stack/inner"}}},
        ChangeCase{"own_change_is_named_before_a_module_change",
                   {"apps/web/main.tf", "modules/vpc/main.tf"},
                   {{"apps/web", {"modules/vpc"}}},
                   {{1, ""}, {4, ""}}},
        ChangeCase{"module_cycle_ends",
                   {"modules/a/x.tf"},
                   {{"network", {"modules/b"}},
                    {"modules/b", {"modules/a"}},
                    {"modules/a", {"modules/b"}}},
                   {{0, "modules/a"}}},
        ChangeCase{"clone_top_as_a_module", {"versions.tf"}, {{"network", {""}}}, {{0, "."}}},
        ChangeCase{"files_of_a_removed_folder_touch_no_parent",
                   {"apps/web/us/main.tf"},
                   {},
                   {},
                   {"apps/web/us"}}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

TEST(RemovedFolders, OnlyDirectoriesOfDeletedTerraformFilesThatAreNoFolderNow) {
    const std::vector<std::string> names{"apps/web", "network"};
    EXPECT_EQ(removed_folders(names, {"apps/old/main.tf", "apps/old/prod.tfvars", "apps/web/old.tf",
                                      "docs/x.md", "top.tf", "gone/sub/a.tf"}),
              (std::vector<std::string>{"apps/old", "gone/sub"}));
}

struct SourceCase {
    const char* label;
    const char* text;
    std::vector<std::string> sources;
};

class ModuleScan : public testing::TestWithParam<SourceCase> {};

TEST_P(ModuleScan, FindsLocalSources) {
    EXPECT_EQ(local_module_sources(GetParam().text), GetParam().sources);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleScan,
    testing::Values(
        SourceCase{"block",
                   "module \"vpc\" {\n  source = \"../modules/vpc\"\n  cidr = \"10.0.0.0/16\"\n}\n",
                   {"../modules/vpc"}},
        SourceCase{"one_line_block_and_dot_slash",
                   "module \"a\" { source = \"./a\" }\nmodule \"b\" {source=\"./b\"}\n",
                   {"./a", "./b"}},
        SourceCase{
            "remote_and_registry_sources_are_not_local",
            "module \"r\" {\n source = \"git::https://x/y.git\"\n}\nmodule \"s\" {\n source = "
            "\"hashicorp/consul/aws\"\n}\n",
            {}},
        SourceCase{"source_of_a_nested_block_is_not_the_modules",
                   "module \"m\" {\n  settings = {\n    source = \"./not-this\"\n  }\n  source = "
                   "\"./this\"\n}\n",
                   {"./this"}},
        SourceCase{"source_outside_a_module_block",
                   "resource \"x\" \"y\" {\n  source = \"./file\"\n}\n",
                   {}},
        SourceCase{"braces_inside_strings_do_not_count",
                   "module \"m\" {\n  name = \"}{}\"\n  source = \"./m\"\n}\nlocals {\n  source = "
                   "\"./no\"\n}\n",
                   {"./m"}},
        SourceCase{"crlf_lines", "module \"m\" {\r\n  source = \"./m\"\r\n}\r\n", {"./m"}}),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.label); });

TEST(ModuleDir, ResolvesRelativeToTheFolderAndStaysInsideTheClone) {
    EXPECT_EQ(resolve_module_dir("envs/prod", "../../modules/vpc"), "modules/vpc");
    EXPECT_EQ(resolve_module_dir("envs/prod", "./net//sub/"), "envs/prod/net/sub");
    EXPECT_EQ(resolve_module_dir("network", "../"), "");
    EXPECT_EQ(resolve_module_dir("network", "../../outside"), std::nullopt);
    EXPECT_EQ(resolve_module_dir("", "./a/../b"), "b");
}

// A FIFO named like a Terraform file must not block the scan, and a link back to a module's
// own directory must not make it walk for ever.
TEST(ModuleCallScan, FollowsLocalModulesPastFifosAndLinkLoops) {
    test_support::TempDir tmp;
    for (const char* dir : {"envs/prod", "modules/stack", "modules/vpc"})
        platform::create_directories(tmp / dir);
    test_support::write_file(tmp / "envs/prod/main.tf",
                             "module \"stack\" {\n  source = \"../../modules/stack\"\n}\n");
    test_support::write_file(tmp / "modules/stack/main.tf",
                             "module \"vpc\" { source = \"../vpc\" }\nmodule \"again\" { source = "
                             "\"./loop\" }\n");
    ASSERT_EQ(symlink(".", (tmp / "modules/stack/loop").c_str()), 0);
    ASSERT_EQ(mkfifo((tmp / "modules/vpc/fifo.tf").c_str(), 0644), 0);
    test_support::write_file(tmp / "modules/vpc/main.tf",
                             "module \"out\" { source = \"../../../outside\" }\n");

    const ModuleCalls calls = scan_module_calls(tmp.path(), {"envs/prod"});
    EXPECT_EQ(calls.at("envs/prod"), std::vector<std::string>{"modules/stack"});
    EXPECT_EQ(calls.at("modules/stack"),
              (std::vector<std::string>{"modules/vpc", "modules/stack/loop"}));
    EXPECT_TRUE(calls.at("modules/vpc").empty());
    EXPECT_TRUE(calls.at("modules/stack/loop").empty());
}

TEST(VisibleText, ControlCharactersAndBadBytesAreEscaped) {
    EXPECT_EQ(platform::visible_text("apps/web"), "apps/web");
    EXPECT_EQ(platform::visible_text("caf\xc3\xa9 \xe2\x82\xac"), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(platform::visible_text("a\nb\tc\rd"), "a\\nb\\tc\\rd");
    EXPECT_EQ(platform::visible_text("\x1b]0;x\x07"), "\\x1b]0;x\\x07");
    EXPECT_EQ(platform::visible_text(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(platform::visible_text("\x7f"), "\\x7f");
    EXPECT_EQ(platform::visible_text("\xc2\x9b"
                                     "2J"),
              "\\xc2\\x9b2J");  // C1 CSI in UTF-8
    EXPECT_EQ(platform::visible_text("\x9b"
                                     "2J \xff \xc3"),
              "\\x9b2J \\xff \\xc3");  // not UTF-8
    EXPECT_EQ(platform::visible_text("back\\slash"), "back\\\\slash");
}

}  // namespace
