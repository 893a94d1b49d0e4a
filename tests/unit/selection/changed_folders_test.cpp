// Which folders a set of changed paths touches.

#include "selection/changed_folders.hpp"

#include <gtest/gtest.h>

namespace {

// One row of the table. The changed paths, module calls and removed folders are passed to
// changed_folders with a folder list that is the same for all rows, and the whole result is
// compared with expected, so a folder too many fails a row just as a missing one does.
struct ChangeCase {
    const char* label;
    std::vector<std::string> changed_paths;
    ModuleCalls calls;
    // Where a folder is reached through a module, the string is the module that changed, not the
    // one the folder calls: in a_long_chain_of_modules, network calls only modules/m0 but is
    // listed with modules/m9.
    std::vector<std::pair<std::size_t, std::string>> expected;  // index, module
    // Directories that held Terraform files before the change and are not in the folder list now.
    // Without the entry apps/web/us, the file apps/web/us/main.tf would fall to apps/web, its
    // deepest listed parent.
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
    // Vectors compare element by element, so the order counts too: the rows list folders by
    // ascending index, whatever the order of the changed paths.
    EXPECT_EQ(got, GetParam().expected);
}

// A key may be a folder or a module, so calls chain. A change in modules/vpc reaches apps/web and
// apps/api directly and envs/prod by way of modules/stack. That module is not in the folder list,
// so it never gets an entry of its own.
const ModuleCalls kCalls{{"apps/web", {"modules/vpc"}},
                         {"apps/api", {"modules/vpc"}},
                         {"envs/prod", {"modules/stack"}},
                         {"modules/stack", {"modules/stack/inner", "modules/vpc"}}};

// Rows that guard the walk over the calls: in module_cycle_ends, modules/a and modules/b call each
// other, so a walk that forgot where it had been would not end. In
// the_nearest_changed_module_is_named, modules/vpc is one call from envs/prod and
// modules/stack/inner two, so modules/vpc is named although modules/stack comes first in the call
// list.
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
                   {"apps/web/us"}},
        ChangeCase{"the_nearest_changed_module_is_named",
                   {"modules/stack/inner/x.tf", "modules/vpc/x.tf"},
                   {{"envs/prod", {"modules/stack", "modules/vpc"}},
                    {"modules/stack", {"modules/stack/inner"}}},
                   {{4, ""}, {5, "modules/vpc"}}},
        ChangeCase{"a_long_chain_of_modules",
                   {"modules/m9/x.tf"},
                   {{"network", {"modules/m0"}},
                    {"modules/m0", {"modules/m1"}},
                    {"modules/m1", {"modules/m2"}},
                    {"modules/m2", {"modules/m3"}},
                    {"modules/m3", {"modules/m4"}},
                    {"modules/m4", {"modules/m5"}},
                    {"modules/m5", {"modules/m6"}},
                    {"modules/m6", {"modules/m7"}},
                    {"modules/m7", {"modules/m8"}},
                    {"modules/m8", {"modules/m9"}}},
                   {{0, "modules/m9"}}}),
    [](const testing::TestParamInfo<ChangeCase>& param_info) {
        // GoogleTest makes the label part of the test's name, so labels must be unique within the
        // suite and hold only letters, digits and underscores.
        return std::string(param_info.param.label);
    });

// A changed file counts for every folder that holds a link to it, or to a directory above
// it; links to folders and modules add nothing, since module calls are followed to where
// their links lead.
TEST(ChangesThroughLinks, ALinkedFileOrDirectoryCountsForTheFolderHoldingTheLink) {
    const std::vector<std::string> names{"apps/api", "apps/web", "modules/vpc", "network"};
    // Each pair is the link's own path, then the path it leads to. The last one leads to the
    // directory that holds it, so following it again and again would never end.
    const std::vector<CloneLink> links{{"apps/api/common.tf", "shared/common.tf"},
                                       {"apps/web/templates", "shared/templates"},
                                       {"network/vpc", "modules/vpc"},
                                       {"shared/loop", "shared"}};
    // Calls and removed folders stay empty here, so a folder can be reached only by its own files
    // or by a link.
    const auto changed = [&](const std::vector<std::string>& paths) {
        std::vector<std::size_t> got;
        for (const auto& folder : changed_folders(names, paths, {}, {}, links))
            got.push_back(folder.index);
        return got;
    };
    EXPECT_EQ(changed({"shared/common.tf"}), std::vector<std::size_t>{0});
    EXPECT_EQ(changed({"shared/templates/a/user_data.sh"}), std::vector<std::size_t>{1});
    // Only modules/vpc itself is expected: network holds a link to it, but a link to a listed
    // folder does not count.
    EXPECT_EQ(changed({"modules/vpc/main.tf"}), std::vector<std::size_t>{2});
    // The file is below shared, where shared/loop leads, but that link lies in no listed folder,
    // so nothing is touched.
    EXPECT_EQ(changed({"shared/other.tf"}), std::vector<std::size_t>{});
}

TEST(RemovedFolders, OnlyDirectoriesOfDeletedTerraformFilesThatAreNoFolderNow) {
    const std::vector<std::string> names{"apps/web", "network"};
    // The two files of apps/old give one entry. apps/web is still a folder, docs/x.md is no
    // Terraform file and top.tf has no directory above it, so these three add nothing.
    EXPECT_EQ(removed_folders(names, {"apps/old/main.tf", "apps/old/prod.tfvars", "apps/web/old.tf",
                                      "docs/x.md", "top.tf", "gone/sub/a.tf"}),
              (std::vector<std::string>{"apps/old", "gone/sub"}));
}

}  // namespace
