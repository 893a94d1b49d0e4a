#include "plan/folder_dependencies.hpp"

#include <gtest/gtest.h>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"

namespace {

using test_support::TempDir;
using test_support::write_file;

TerraformFolder folder_at(const TempDir& repo, const std::string& name,
                          std::vector<std::string> files) {
    return {.path = repo / name, .name = name, .terraform_files = std::move(files)};
}

const char* const kNetwork = R"(terraform {
  backend "s3" {
    bucket = "acme-state"
    key    = "prod/network.tfstate"
  }
}
)";

// The reader's remote-state block takes its key from var.env.
const char* const kReader = R"(variable "env" {
  default = "dev"
}
data "terraform_remote_state" "network" {
  backend = "s3"
  config = {
    bucket = "acme-state"
    key    = "${var.env}/network.tfstate"
  }
}
)";

struct SourceRow {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // the reader's extra files
    std::optional<std::string> vars_file;
    bool needs_network;
};

// Each row settles var.env through a later source than the default "dev".
const SourceRow kSourceRows[] = {
    {"default_only", {}, std::nullopt, false},
    {"terraform_tfvars", {{"terraform.tfvars", "env = \"prod\"\n"}}, std::nullopt, true},
    {"auto_tfvars", {{"a.auto.tfvars", "env = \"prod\"\n"}}, std::nullopt, true},
    {"auto_tfvars_after_tfvars",
     {{"terraform.tfvars", "env = \"prod\"\n"}, {"z.auto.tfvars", "env = \"test\"\n"}},
     std::nullopt,
     false},
    {"auto_tfvars_in_lexical_order",
     {{"b.auto.tfvars", "env = \"prod\"\n"}, {"a.auto.tfvars", "env = \"test\"\n"}},
     std::nullopt,
     true},
    {"vars_file_last",
     {{"z.auto.tfvars", "env = \"test\"\n"}, {"prod.tfvars", "env = \"prod\"\n"}},
     std::string("prod.tfvars"),
     true},
    {"missing_vars_file", {}, std::string("nowhere.tfvars"), false},
};

class VariableSources : public testing::TestWithParam<SourceRow> {};

TEST_P(VariableSources, LaterSourceWins) {
    const SourceRow& row = GetParam();
    const TempDir repo;
    write_file(repo / "network/main.tf", kNetwork);
    write_file(repo / "app/main.tf", kReader);
    std::vector<std::string> app_files{"main.tf"};
    for (const auto& [name, text] : row.files) {
        write_file(repo / ("app/" + name), text);
        if (name.ends_with(".tfvars") && name != "prod.tfvars") app_files.push_back(name);
    }
    const std::vector<TerraformFolder> folders{folder_at(repo, "app", app_files),
                                               folder_at(repo, "network", {"main.tf"})};
    const FolderDependencies found = find_folder_dependencies(folders, row.vars_file);
    ASSERT_EQ(found.prerequisites.size(), 2U);
    EXPECT_TRUE(found.prerequisites[1].empty());
    if (row.needs_network) {
        ASSERT_EQ(found.prerequisites[0].size(), 1U);
        EXPECT_EQ(found.prerequisites[0][0].folder, 1U);
        EXPECT_EQ(found.prerequisites[0][0].why,
                  "reads its state (data.terraform_remote_state.network)");
    } else {
        EXPECT_TRUE(found.prerequisites[0].empty());
    }
}

INSTANTIATE_TEST_SUITE_P(FolderDependencies, VariableSources, testing::ValuesIn(kSourceRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FolderDependencies, LocalStateAndAfterFileTogether) {
    const TempDir repo;
    write_file(repo / "network/main.tf", "resource \"terraform_data\" \"n\" {}\n");
    write_file(repo / "dns/main.tf", "resource \"terraform_data\" \"d\" {}\n");
    write_file(repo / "apps/web/main.tf", R"(data "terraform_remote_state" "net" {
  backend = "local"
  config = { path = "../../network/terraform.tfstate" }
}
data "terraform_remote_state" "other" {
  backend = "s3"
  config = { bucket = local.b, key = "k" }
}
)");
    write_file(repo / "apps/web/.tfrunner-after",
               "# run after dns\n\n  dns  # the zone\nnetwork\n");
    const std::vector<TerraformFolder> folders{folder_at(repo, "apps/web", {"main.tf"}),
                                               folder_at(repo, "dns", {"main.tf"}),
                                               folder_at(repo, "network", {"main.tf"})};
    const FolderDependencies found = find_folder_dependencies(folders, std::nullopt);
    ASSERT_EQ(found.prerequisites[0].size(), 2U);
    EXPECT_EQ(found.prerequisites[0][0].folder, 1U);
    EXPECT_EQ(found.prerequisites[0][0].why, "lists it in .tfrunner-after");
    EXPECT_EQ(found.prerequisites[0][1].folder, 2U);
    EXPECT_EQ(found.prerequisites[0][1].why, "reads its state (data.terraform_remote_state.net)");
    EXPECT_EQ(found.unresolved[0],
              (std::vector<std::string>{"data.terraform_remote_state.other: config.bucket uses a "
                                        "local value"}));
    EXPECT_TRUE(found.unresolved[1].empty());
}

TEST(FolderDependencies, AfterFileNamingNoFolderIsAnErrorWithItsLine) {
    const TempDir repo;
    write_file(repo / "a/main.tf", "");
    write_file(repo / "a/.tfrunner-after", "# comment\nb\n\nnetwrok\n");
    write_file(repo / "b/main.tf", "");
    const std::vector<TerraformFolder> folders{folder_at(repo, "a", {"main.tf"}),
                                               folder_at(repo, "b", {"main.tf"})};
    const FolderDependencies found = find_folder_dependencies(folders, std::nullopt);
    EXPECT_EQ(found.bad_declarations[0], "a/.tfrunner-after line 4: no folder named netwrok");
    EXPECT_FALSE(found.bad_declarations[1]);
}

TEST(FolderDependencies, BackendWithoutSettingsIsMatchedByNobody) {
    const TempDir repo;
    // Both "write" nothing visible: the reader's default-local path must not match b.
    write_file(repo / "b/main.tf", "terraform {\n  backend \"local\" {}\n}\n");
    write_file(repo / "c/main.tf", "terraform {\n  backend \"s3\" {}\n}\n");
    write_file(repo / "a/main.tf", R"(data "terraform_remote_state" "c" {
  backend = "local"
  config = { path = "../c/terraform.tfstate" }
}
data "terraform_remote_state" "b" {
  backend = "local"
  config = { path = "../b/terraform.tfstate" }
}
)");
    const std::vector<TerraformFolder> folders{folder_at(repo, "a", {"main.tf"}),
                                               folder_at(repo, "b", {"main.tf"}),
                                               folder_at(repo, "c", {"main.tf"})};
    const FolderDependencies found = find_folder_dependencies(folders, std::nullopt);
    ASSERT_EQ(found.prerequisites[0].size(), 1U);
    EXPECT_EQ(found.prerequisites[0][0].folder, 1U);  // local with default path is b's state
}

}  // namespace
