/*
 * Checks how the order between Terraform folders is worked out from their files. Each test writes
 * a small clone, lists its folders in a fixed order and calls find_folder_dependencies. The
 * per-folder vectors in the result run parallel to that list, and a prerequisite names another
 * folder by its index. An edge appears when a terraform_remote_state block points to the state
 * another folder's backend writes, or when .tfrunner-after lists that folder. Reads and backends
 * that cannot be settled are reported with a reason. Tests that set environment variables restore
 * them through ScopedEnvironment.
 */
#include "plan/folder_dependencies.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/files.hpp"
#include "../support/log_text.hpp"
#include "../support/temp_dir.hpp"
#include "workspace/discovery.hpp"

namespace {

using test_support::TempDir;
using test_support::write_file;

// Only describes a folder; its files have to be written separately. The name is the path from the
// clone's root, which is also what lines in .tfrunner-after are matched against. Members not set
// here keep their defaults, so the readers list the folder themselves.
TerraformFolder folder_at(const TempDir& repo, const std::string& name,
                          std::vector<std::string> files) {
    return {.path = repo / name, .name = name, .terraform_files = std::move(files)};
}

// The key contains prod, so the reader below matches this state only when its var.env comes out as
// prod. Both dev and test miss it.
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
    // Ends up in the test's name, so it may hold only letters, digits and underscores, and no two
    // rows may share one.
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // the reader's extra files
    std::optional<std::string> vars_file;
    // True where var.env ends as prod, the one value that leads to the network folder's key.
    bool needs_network;
    std::vector<std::pair<std::string, std::string>> environment{};  // set for the row
    std::vector<std::string> tfvars{};  // --tfvars, found at the clone's root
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
    {"tfvars_json", {{"terraform.tfvars.json", R"({"env": "prod"})"}}, std::nullopt, true},
    {"tfvars_json_after_tfvars",
     {{"terraform.tfvars", "env = \"prod\"\n"}, {"terraform.tfvars.json", R"({"env": "test"})"}},
     std::nullopt,
     false},
    {"auto_tfvars_json_by_name",
     {{"a.auto.tfvars", "env = \"test\"\n"}, {"b.auto.tfvars.json", R"({"env": "prod"})"}},
     std::nullopt,
     true},
    {"environment_variable", {}, std::nullopt, true, {{"TF_VAR_env", "prod"}}},
    {"environment_variable_below_tfvars",
     {{"terraform.tfvars", "env = \"test\"\n"}},
     std::nullopt,
     false,
     {{"TF_VAR_env", "prod"}}},
    {"cli_args_var_file",
     {{"prod.tfvars", "env = \"prod\"\n"}},
     std::nullopt,
     true,
     {{"TF_CLI_ARGS_plan", "-var-file='prod.tfvars'"}}},
    {"shared_tfvars_from_parent", {}, std::nullopt, true, {}, {"envs/prod.tfvars"}},
    {"shared_tfvars_after_vars_file",
     {{"test.tfvars", "env = \"test\"\n"}},
     std::string("test.tfvars"),
     true,
     {},
     {"envs/prod.tfvars"}},
};

// Sets variables for one test, and restores them after it.
class ScopedEnvironment {
  public:
    // Saves each old value before writing the new one. A name should be given once: a second entry
    // would save the value the first has just set.
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& set) {
        for (const auto& [name, value] : set) {
            const char* before = std::getenv(name.c_str());
            // The text is copied at once, because the pointer from getenv may no longer hold after
            // setenv.
            saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                // A variable that was not set before is removed again, since an empty value is not
                // the same as none.
                unsetenv(name.c_str());
            }
        }
    }
    // A copy would restore the same variables a second time, when they may have been changed
    // again.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class VariableSources : public testing::TestWithParam<SourceRow> {};

TEST_P(VariableSources, LaterSourceWins) {
    // Each row is one clone in which app reads network's state through var.env. In
    // auto_tfvars_after_tfvars, for example, terraform.tfvars says prod and z.auto.tfvars says
    // test. The later source wins, the key becomes test/network.tfstate, and no edge is found.
    const SourceRow& row = GetParam();
    const TempDir repo;
    write_file(repo / "network/main.tf", kNetwork);
    write_file(repo / "app/main.tf", kReader);
    std::vector<std::string> app_files{"main.tf"};
    for (const auto& [name, text] : row.files) {
        write_file(repo / ("app/" + name), text);
        // prod.tfvars stays out of the list to show that a file named by an option is found by
        // that name alone. JSON values stay out as well, and are found by looking into the folder.
        if (name.ends_with(".tfvars") && name != "prod.tfvars") app_files.push_back(name);
    }
    // The order fixes the indices used below: app is 0, network is 1.
    const std::vector<TerraformFolder> folders{folder_at(repo, "app", app_files),
                                               folder_at(repo, "network", {"main.tf"})};
    // Written for each row but named by only two of them. The default_only row shows that lying in
    // envs/ is not enough for a file to be used.
    write_file(repo / "envs/prod.tfvars", "env = \"prod\"\n");
    // Must be set before the search and stay in scope until it returns, because the search reads
    // the process environment.
    const ScopedEnvironment environment(row.environment);
    const FolderDependencies found = find_folder_dependencies(
        folders,
        {.vars_file = row.vars_file,
         .files = {.backend_configs = {}, .tfvars_files = row.tfvars, .clone_root = repo.path()}});
    // ASSERT stops the test here on a wrong size, since the lines below index into the vector.
    ASSERT_EQ(found.prerequisites.size(), 2U);
    EXPECT_TRUE(found.prerequisites[1].empty());
    if (row.needs_network) {
        ASSERT_EQ(found.prerequisites[0].size(), 1U);
        EXPECT_EQ(found.prerequisites[0][0].folder, 1U);
        EXPECT_EQ(prerequisite_reason(found.prerequisites[0][0]),
                  "reads its state (data.terraform_remote_state.network)");
    } else {
        EXPECT_TRUE(found.prerequisites[0].empty());
    }
}

// Without the name function googletest would number the rows, and a failure would not say which
// source it concerns.
INSTANTIATE_TEST_SUITE_P(FolderDependencies, VariableSources, testing::ValuesIn(kSourceRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FolderDependencies, LocalStateAndAfterFileTogether) {
    const TempDir repo;
    write_file(repo / "network/main.tf", "resource \"terraform_data\" \"n\" {}\n");
    write_file(repo / "dns/main.tf", "resource \"terraform_data\" \"d\" {}\n");
    // Two levels up from apps/web is the clone's root, so the path leads to
    // network/terraform.tfstate. The network folder declares no backend and therefore keeps its
    // local state at just that place.
    write_file(repo / "apps/web/main.tf", R"(data "terraform_remote_state" "net" {
  backend = "local"
  config = { path = "../../network/terraform.tfstate" }
}
data "terraform_remote_state" "other" {
  backend = "s3"
  config = { bucket = local.b, key = "k" }
}
)");
    // Comments, blank lines and indentation are dropped, so the indented dns line with its
    // trailing comment counts as plain dns.
    write_file(repo / "apps/web/.tfrunner-after",
               "# run after dns\n\n  dns  # the zone\nnetwork\n");
    const std::vector<TerraformFolder> folders{folder_at(repo, "apps/web", {"main.tf"}),
                                               folder_at(repo, "dns", {"main.tf"}),
                                               folder_at(repo, "network", {"main.tf"})};
    const FolderDependencies found = find_folder_dependencies(folders, {});
    // network is both listed and read, yet it gives one edge, and the state read supplies the
    // reason. dns is only listed. Both come out in index order.
    ASSERT_EQ(found.prerequisites[0].size(), 2U);
    EXPECT_EQ(found.prerequisites[0][0].folder, 1U);
    EXPECT_EQ(prerequisite_reason(found.prerequisites[0][0]), "lists it in .tfrunner-after");
    EXPECT_EQ(found.prerequisites[0][1].folder, 2U);
    EXPECT_EQ(prerequisite_reason(found.prerequisites[0][1]),
              "reads its state (data.terraform_remote_state.net)");
    // The read that cannot be settled does not spoil the one beside it. Its report names the
    // block, the setting and what stood in the way.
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
    const FolderDependencies found = find_folder_dependencies(folders, {});
    EXPECT_EQ(found.bad_declarations[0], "a/.tfrunner-after line 4: no folder named netwrok");
    EXPECT_FALSE(found.bad_declarations[1]);
}

TEST(FolderDependencies, BackendWithoutSettingsIsMatchedByNobody) {
    const TempDir repo;
    // Both "write" nothing visible: the reader's default-local path must not match b.
    write_file(repo / "b/main.tf", "terraform {\n  backend \"local\" {}\n}\n");
    // An s3 backend without settings does not say where it writes. Treating it like an empty local
    // one would let the first read below match c.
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
    const FolderDependencies found = find_folder_dependencies(folders, {});
    ASSERT_EQ(found.prerequisites[0].size(), 1U);
    EXPECT_EQ(found.prerequisites[0][0].folder, 1U);  // local with default path is b's state
}

}  // namespace

namespace {

// A partial gcs backend completed by a .tfbackend file, read through a shared .tfvars in the
// workspace of the run, its prefix written with a trailing slash.
void write_environment_layout(const TempDir& repo) {
    // The bucket is missing on purpose: without the .tfbackend file this backend has no complete
    // location.
    write_file(repo / "stacks/network/main.tf", R"(terraform {
  backend "gcs" {
    prefix = "terraform/network"
  }
}
)");
    // The bucket comes from a variable without a default, config is written as a block instead of
    // a map, and the prefix ends in a slash. All three have to be evened out before this read
    // equals the writer's state.
    write_file(repo / "stacks/apps/web/main.tf", R"(variable "tf_state_bucket" {}
data "terraform_remote_state" "network" {
  backend   = "gcs"
  workspace = terraform.workspace
  config {
    bucket = var.tf_state_bucket
    prefix = "terraform/network/"
  }
}
)");
    // One file completes the writer and the other the reader. The edge depends on both giving the
    // same bucket, acme-dev.
    write_file(repo / "configuration/partials/dev.tfbackend", "bucket = \"acme-dev\"\n");
    write_file(repo / "configuration/environments/dev.tfvars", "tf_state_bucket = \"acme-dev\"\n");
}

TEST(FolderDependencies, EnvironmentFromOutsideTheFolders) {
    const TempDir repo;
    write_environment_layout(repo);
    const std::vector<TerraformFolder> folders{folder_at(repo, "stacks/apps/web", {"main.tf"}),
                                               folder_at(repo, "stacks/network", {"main.tf"})};
    // Both names are relative and lie at the clone's root, so they are reached by searching
    // upwards from folders two and three levels down.
    const FolderDependencies found = find_folder_dependencies(
        folders, {.files = {.backend_configs = {"configuration/partials/dev.tfbackend"},
                            .tfvars_files = {"configuration/environments/dev.tfvars"},
                            .clone_root = repo.path()},
                  .workspace = "dev"});
    ASSERT_EQ(found.prerequisites[0].size(), 1U);
    EXPECT_EQ(found.prerequisites[0][0].folder, 1U);
    EXPECT_TRUE(found.unresolved[0].empty());
    // Entry 1 is the writer's side: the text is empty once the backend's state can be placed.
    EXPECT_TRUE(found.unplaced[1].empty());

    // Without the environment, both sides say what is missing.
    const FolderDependencies blind = find_folder_dependencies(folders, {});
    EXPECT_TRUE(blind.prerequisites[0].empty());
    EXPECT_EQ(blind.unresolved[0],
              std::vector<std::string>{"data.terraform_remote_state.network: config.bucket uses "
                                       "var.tf_state_bucket, which has no value"});
    EXPECT_EQ(blind.unplaced[1], "backend \"gcs\": bucket is not given");

    // Another workspace is another state: no edge, and the read is managed elsewhere.
    const FolderDependencies other = find_folder_dependencies(
        folders, {.files = {.backend_configs = {"bucket=acme-dev"},
                            .tfvars_files = {"configuration/environments/dev.tfvars"},
                            .clone_root = repo.path()},
                  .workspace = "prod"});
    // In workspace prod the edge is still there: the reader follows terraform.workspace, so both
    // sides move together. The writer's bucket now comes from a key=value entry instead of a file.
    ASSERT_EQ(other.prerequisites[0].size(), 1U);
    // The lambda rewrites the reader first, and the new call reads the changed file from disk. The
    // read is now fixed to workspace dev while the run is in prod. Bucket and prefix still agree,
    // apart from a leading slash, so the workspace alone takes the edge away.
    const FolderDependencies pinned = [&] {
        write_file(repo / "stacks/apps/web/main.tf",
                   "data \"terraform_remote_state\" \"network\" {\n"
                   "  backend   = \"gcs\"\n  workspace = \"dev\"\n"
                   "  config = { bucket = \"acme-dev\", prefix = \"/terraform/network\" }\n}\n");
        return find_folder_dependencies(folders, {.files = {.backend_configs = {"bucket=acme-dev"},
                                                            .tfvars_files = {},
                                                            .clone_root = repo.path()},
                                                  .workspace = "prod"});
    }();
    EXPECT_TRUE(pinned.prerequisites[0].empty());
    // This read is fully settled, but none of the listed folders writes that state. That is a
    // different outcome from an unresolved read.
    EXPECT_EQ(pinned.managed_elsewhere[0],
              std::vector<std::string>{"data.terraform_remote_state.network"});
}

TEST(FolderDependencies, OverrideFileReplacesTheBackendAndEnvironmentCompletesIt) {
    const TempDir repo;
    // The override replaces this block as a whole: the s3 type, its bucket and its key all go, and
    // nothing is merged into the http backend.
    write_file(repo / "network/main.tf",
               "terraform {\n  backend \"s3\" {\n"
               "    bucket = \"old\"\n    key = \"net\"\n  }\n}\n");
    write_file(repo / "network/override.tf", "terraform {\n  backend \"http\" {}\n}\n");
    write_file(repo / "app/main.tf",
               "data \"terraform_remote_state\" \"n\" {\n"
               "  backend = \"http\"\n"
               "  config = { address = \"http://127.0.0.1:1/state/net\" }\n}\n");
    const std::vector<TerraformFolder> folders{
        folder_at(repo, "app", {"main.tf"}),
        folder_at(repo, "network", {"main.tf", "override.tf"})};
    // Runs before the variable is set, so the address is still open. A message about s3 would mean
    // that the override had not been applied.
    EXPECT_EQ(find_folder_dependencies(folders, {}).unplaced[1],
              "backend \"http\": address is not given");
    // Terraform's http backend takes its address from TF_HTTP_ADDRESS when the configuration gives
    // none. This completes the writer; the reader has the address in its own config.
    const ScopedEnvironment environment(std::vector<std::pair<std::string, std::string>>{
        {"TF_HTTP_ADDRESS", "http://127.0.0.1:1/state/net"}});
    const FolderDependencies found = find_folder_dependencies(folders, {});
    ASSERT_EQ(found.prerequisites[0].size(), 1U);
    EXPECT_EQ(found.prerequisites[0][0].folder, 1U);
}

TEST(FolderDependencies, BackendConfigFromCliArgsIsRelativeToTheFolder) {
    const TempDir repo;
    write_file(repo / "network/main.tf", "terraform {\n  backend \"local\" {}\n}\n");
    // From network this path leads to state/net.tfstate under the clone's root. app lies at the
    // same depth, so the same relative text in its config means the same file. The state itself is
    // not created, as only locations are compared.
    write_file(repo / "network/dev.tfbackend", "path = \"../state/net.tfstate\"\n");
    write_file(repo / "app/main.tf",
               "data \"terraform_remote_state\" \"n\" {\n"
               "  backend = \"local\"\n"
               "  config = { path = \"../state/net.tfstate\" }\n}\n");
    const std::vector<TerraformFolder> folders{folder_at(repo, "app", {"main.tf"}),
                                               folder_at(repo, "network", {"main.tf"})};
    // Terraform takes extra arguments for init from this variable. The file it names exists in
    // network alone, so it has to be looked up from that folder and not from the clone's root.
    const ScopedEnvironment environment(std::vector<std::pair<std::string, std::string>>{
        {"TF_CLI_ARGS_init", "-backend-config=dev.tfbackend"}});
    const FolderDependencies found = find_folder_dependencies(folders, {});
    ASSERT_EQ(found.prerequisites[0].size(), 1U);
    EXPECT_EQ(found.prerequisites[0][0].folder, 1U);
}

}  // namespace

namespace {

// Backends, reads and variable defaults in Terraform's JSON syntax, an override file's backend
// in it too.
TEST(FolderDependencies, JsonSyntaxIsReadAsTheNativeOne) {
    const TempDir repo;
    write_file(repo / "network/main.tf", "resource \"terraform_data\" \"n\" {}\n");
    // With the key old no read would match, so an edge proves that the override file was applied
    // over this one.
    write_file(repo / "network/backend.tf.json",
               R"({"terraform": {"backend": {"s3": {"bucket": "b", "key": "old"}}}})");
    // The same nesting, but with arrays around the terraform and backend bodies, a form that
    // Terraform's JSON syntax also accepts for blocks.
    write_file(repo / "network/backend_override.tf.json",
               R"({"terraform": [{"backend": [{"s3": {"bucket": "b", "key": "net/tf"}}]}]})");
    write_file(repo / "app/main.tf", "resource \"terraform_data\" \"a\" {}\n");
    // The default net turns the key into net/tf, the one in the override file. In a raw literal
    // the backslashes in the note reach the file as JSON escapes, so the reader has to get past an
    // escaped quote and newline.
    write_file(repo / "app/reads.tf.json", R"({
  "variable": {"env": {"default": "net"}},
  "data": {"terraform_remote_state": {"network": {
    "backend": "s3",
    "config": {"bucket": "b", "key": "${var.env}/tf", "note": "say \"hi\"\n"}
  }}}
})");
    // The JSON files are left out of these lists, so the readers have to find them in the folders.
    const std::vector<TerraformFolder> folders{folder_at(repo, "app", {"main.tf"}),
                                               folder_at(repo, "network", {"main.tf"})};
    const FolderDependencies found = find_folder_dependencies(folders, {});
    ASSERT_EQ(found.prerequisites[0].size(), 1U);
    EXPECT_EQ(prerequisite_reason(found.prerequisites[0][0]),
              "reads its state (data.terraform_remote_state.network)");
    EXPECT_TRUE(found.unresolved[0].empty());
}

}  // namespace

namespace {

// A read inside a local module the folder calls, its inputs bound from the call: a literal, the
// folder's variable; an input the call cannot bind is named with the call.
TEST(FolderDependencies, ReadInsideALocalModule) {
    const TempDir repo;
    write_file(
        repo / "network/main.tf",
        "terraform {\n  backend \"s3\" {\n    bucket = \"b\"\n    key = \"prod/net\"\n  }\n}\n");
    // The module is not among the folders listed below, so its read can reach the result only
    // through the calls in app.
    write_file(repo / "modules/reader/main.tf", R"(variable "bucket" {}
variable "env" {
  default = "dev"
}
data "terraform_remote_state" "net" {
  backend = "s3"
  config = { bucket = var.bucket, key = "${var.env}/net" }
}
)");
    // The first call passes b and, through app's own variable, prod, so the key inside the module
    // becomes prod/net and matches network. The second call sets the bucket from a local value,
    // which stops the read before its key matters.
    write_file(repo / "app/main.tf", R"(variable "env" {}
module "bound" {
  source = "../modules/reader"
  bucket = "b"
  env    = var.env
}
module "unbound" {
  source = "../modules/reader"
  bucket = local.bucket
}
)");
    // app's env has no default, so this file is its only source. The value passes through the call
    // into the module.
    write_file(repo / "app/terraform.tfvars", "env = \"prod\"\n");
    const std::vector<TerraformFolder> folders{
        folder_at(repo, "app", {"main.tf", "terraform.tfvars"}),
        folder_at(repo, "network", {"main.tf"})};
    const FolderDependencies found = find_folder_dependencies(
        folders, {.vars_file = std::nullopt,
                  .files = {.backend_configs = {}, .tfvars_files = {}, .clone_root = repo.path()},
                  .workspace = "default"});
    // Two calls of one module are two separate reads: one gives an edge, the other a gap, each
    // under its call's address.
    ASSERT_EQ(found.prerequisites[0].size(), 1U);
    EXPECT_EQ(prerequisite_reason(found.prerequisites[0][0]),
              "reads its state (module.bound.data.terraform_remote_state.net)");
    EXPECT_EQ(found.unresolved[0],
              std::vector<std::string>{
                  "module.unbound.data.terraform_remote_state.net: config.bucket uses var.bucket, "
                  "which the call module.unbound sets with a local value"});
}

}  // namespace

namespace {

// A fetched module is read in the copy init made of it, with the call's inputs, as the
// caller's read. The copies themselves need nothing; a copy of a module that module calls
// in turn is not followed, and says so.
TEST(FolderDependencies, ReadInsideAFetchedModuleCopy) {
    const TempDir repo;
    write_file(
        repo / "network/main.tf",
        "terraform {\n  backend \"s3\" {\n    bucket = \"b\"\n    key = \"prod/net\"\n  }\n}\n");
    // Serves as the text of both copies. env has no default, so a copy looked at by itself could
    // not settle its key; the value has to come from the call.
    const char* const reader = R"(variable "env" {}
data "terraform_remote_state" "net" {
  backend = "s3"
  config = { bucket = "b", key = "${var.env}/net" }
}
)";
    // The source is no path in the clone, so the module's text can come only from the copy under
    // .terraform/modules, in the folder named after the call.
    write_file(repo / "app/main.tf", R"(module "base" {
  source = "git::https://example.com/base.git"
  env    = "prod"
}
)");
    write_file(repo / "app/.terraform/modules/base/main.tf", reader);
    // Terraform joins nested calls with a dot: this is the copy for a call named inner within
    // base.
    write_file(repo / "app/.terraform/modules/base.inner/main.tf", reader);
    const std::vector<TerraformFolder> folders{
        folder_at(repo, "app", {"main.tf"}),
        folder_at(repo, "app/.terraform/modules/base", {"main.tf"}),
        folder_at(repo, "app/.terraform/modules/base.inner", {"main.tf"}),
        folder_at(repo, "network", {"main.tf"})};
    const FolderDependencies found = find_folder_dependencies(
        folders, {.vars_file = std::nullopt,
                  .files = {.backend_configs = {}, .tfvars_files = {}, .clone_root = repo.path()},
                  .workspace = "default"});
    ASSERT_EQ(found.prerequisites[0].size(), 1U);
    // network stands last in the list, after both copies, hence index 3.
    EXPECT_EQ(found.prerequisites[0][0].folder, 3U);
    EXPECT_EQ(prerequisite_reason(found.prerequisites[0][0]),
              "reads its state (module.base.data.terraform_remote_state.net)");
    // The copies are listed as folders too, but the read is credited to app, which makes the call,
    // and not to the copy that holds the block.
    EXPECT_TRUE(found.prerequisites[1].empty());
    EXPECT_TRUE(found.prerequisites[2].empty());
    ASSERT_EQ(found.unresolved[0].size(), 1U);
    // Only the copy's path is looked for, which leaves the wording around it open.
    EXPECT_NE(found.unresolved[0][0].find("app/.terraform/modules/base.inner"), std::string::npos);
}

}  // namespace

namespace {

// Three copies of one backend: one state with three writers, each named in the error.
TEST(FolderDependencies, ThreeWritersOfOneStateAreNamedTogether) {
    const TempDir repo;
    // The path is relative to each folder. a, b and c lie side by side, so it means the same
    // net.tfstate at the clone's root for all three.
    const char* const backend =
        "terraform {\n  backend \"local\" { path = \"../net.tfstate\" }\n}\n";
    for (const char* name : {"a", "b", "c"})
        write_file(repo / (std::string(name) + "/main.tf"), backend);
    // Without a backend, d has a state of its own and must stay out of the clash.
    write_file(repo / "d/main.tf", "resource \"terraform_data\" \"x\" {}\n");
    const std::vector<TerraformFolder> folders{
        folder_at(repo, "a", {"main.tf"}), folder_at(repo, "b", {"main.tf"}),
        folder_at(repo, "c", {"main.tf"}), folder_at(repo, "d", {"main.tf"})};
    const FolderDependencies found = find_folder_dependencies(
        folders, {.vars_file = std::nullopt,
                  .files = {.backend_configs = {}, .tfvars_files = {}, .clone_root = repo.path()},
                  .workspace = "default"});
    // One entry for the state, not one for each pair of writers, which would make three.
    ASSERT_EQ(found.shared_states.size(), 1U);
    EXPECT_EQ(found.shared_states[0].writers, (std::vector<std::size_t>{0, 1, 2}));
    // A local state is written as the backend's type, a bar and the absolute path, with the dots
    // already folded away.
    EXPECT_EQ(
        shared_state_error(found.shared_states[0], folders),
        "a, b and c all write the state local|" + (repo / "net.tfstate") + ": none of them runs");
}

}  // namespace

namespace {

// A file over the cap is named, whichever reader passes it over: the folder's configuration,
// its variables, a module it calls. What the other files say still counts.
TEST(FolderDependencies, FilesTooLargeToReadAreNamed) {
    const TempDir repo;
    write_file(repo / "network/main.tf", "resource \"terraform_data\" \"n\" {}\n");
    write_file(repo / "app/main.tf",
               "module \"m\" {\n  source = \"../modules/m\"\n}\n"
               "data \"terraform_remote_state\" \"n\" {\n  backend = \"local\"\n"
               "  config = { path = \"../network/terraform.tfstate\" }\n}\n");
    write_file(repo / "modules/m/main.tf", "");
    for (const char* big : {"app/big.tf", "app/terraform.tfvars", "modules/m/big.tf"}) {
        write_file(repo / big, "");
        // 16 << 20 is 16777216 bytes, and one more is the smallest size over the cap. resize_file
        // fills the empty file up with zeros, so no large text has to be built in memory.
        std::filesystem::resize_file(repo / big, (std::uintmax_t{16} << 20) + 1);
    }
    // modules/m is a folder of its own and also a module that app calls, so its large file is met
    // from two sides.
    const std::vector<TerraformFolder> folders{
        folder_at(repo, "app", {"big.tf", "main.tf", "terraform.tfvars"}),
        folder_at(repo, "modules/m", {"big.tf", "main.tf"}),
        folder_at(repo, "network", {"main.tf"})};
    // Capturing starts before the search, so anything the search itself wrote to stderr would show
    // up in the comparison below too.
    testing::internal::CaptureStderr();
    const FolderDependencies found = find_folder_dependencies(
        folders, {.files = {.backend_configs = {}, .tfvars_files = {}, .clone_root = repo.path()}});
    log_inference_gaps(found, folders, {0, 1, 2});
    const std::vector<std::string> log =
        test_support::log_records(testing::internal::GetCapturedStderr());
    ASSERT_EQ(found.prerequisites[0].size(), 1U);
    EXPECT_EQ(found.prerequisites[0][0].folder, 2U);
    // The module's file is the caller's too, not only the module folder's own.
    EXPECT_EQ(found.too_large[0],
              (std::vector<std::string>{"app/big.tf", "app/terraform.tfvars", "modules/m/big.tf"}));
    // modules/m/big.tf concerns two folders but is logged once, so three files give three
    // warnings.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "WARNING - Order not inferred from app/big.tf: the file is larger than "
                       "16 MiB, not read",
                       "WARNING - Order not inferred from app/terraform.tfvars: the file is larger "
                       "than 16 MiB, not read",
                       "WARNING - Order not inferred from modules/m/big.tf: the file is larger "
                       "than 16 MiB, not read"}));
}

}  // namespace

namespace {

// A writer reached through a link that discovery does not follow, outside the clone: named by
// where it lies, never "managed elsewhere".
TEST(FolderDependencies, AWriterBehindALinkIsNamed) {
    const TempDir outside;
    const TempDir repo;
    write_file(outside / "network/main.tf", "resource \"terraform_data\" \"n\" {}\n");
    // The state path in app goes through this link and therefore ends in the folder outside the
    // clone.
    std::filesystem::create_directory_symlink(outside / "network", repo / "linked");
    write_file(repo / "app/main.tf",
               "data \"terraform_remote_state\" \"n\" {\n  backend = \"local\"\n"
               "  config = { path = \"../linked/terraform.tfstate\" }\n}\n");
    // Only app is listed, so the writer has no index that a prerequisite could refer to and must
    // be reported by its path.
    const std::vector<TerraformFolder> folders{folder_at(repo, "app", {"main.tf"})};
    const FolderDependencies found = find_folder_dependencies(
        folders, {.files = {.backend_configs = {}, .tfvars_files = {}, .clone_root = repo.path()}});
    EXPECT_TRUE(found.managed_elsewhere[0].empty());
    ASSERT_EQ(found.unlisted_writers[0].size(), 1U);
    EXPECT_EQ(found.unlisted_writers[0][0].block, "data.terraform_remote_state.n");
    // A temporary folder's own path may pass through a link, so the expected path is made
    // canonical before it is compared.
    EXPECT_EQ(found.unlisted_writers[0][0].writer,
              std::filesystem::canonical(outside / "network").string());
}

}  // namespace

namespace {

// What a test compares of two readings.
std::string summary(const FolderDependencies& found) {
    // The same index means the same folder in each vector used here, so one loop covers them all.
    // An optional that is not set prints as a dash. managed_elsewhere, unlisted_writers and
    // shared_states are not part of the text, so a difference there would go unnoticed.
    std::string text;
    for (std::size_t i = 0; i < found.writes.size(); ++i) {
        text += std::to_string(i) + " writes " + found.writes[i].value_or("-") + " [" +
                found.unplaced[i] + "]";
        for (const Prerequisite& prerequisite : found.prerequisites[i])
            text += " needs " + std::to_string(prerequisite.folder) + " (" +
                    prerequisite_reason(prerequisite) + ")";
        for (const std::string& gap : found.unresolved[i]) text += " unresolved " + gap;
        for (const std::string& file : found.too_large[i]) text += " too large " + file;
        text += " declaration " + found.bad_declarations[i].value_or("-") + "\n";
    }
    return text;
}

}  // namespace

// Folders as discovery lists them carry their entries, so they are not listed again: every
// file the readers take (JSON configuration and values, automatic values, .tfrunner-after,
// a backend through a link) is read as from a folder listed afresh.
TEST(FolderDependencies, DiscoveredFoldersReadAsFoldersListedAfresh) {
    const TempDir repo;
    write_file(repo / "network/main.tf", "resource \"terraform_data\" \"n\" {}\n");
    // The state does not have the default file name, so the edge from apps appears only if this
    // JSON backend was read.
    write_file(repo / "network/backend.tf.json",
               R"({"terraform": {"backend": {"local": {"path": "prod.tfstate"}}}})");
    // With env set to prod the path is ../linked/prod.tfstate, which through the link is
    // network/prod.tfstate, the place the backend above gives.
    write_file(repo / "apps/main.tf", R"(variable "env" {}
data "terraform_remote_state" "net" {
  backend = "local"
  config = { path = "../linked/${var.env}.tfstate" }
}
)");
    // The automatic values come after terraform.tfvars.json: "prod" wins.
    write_file(repo / "apps/terraform.tfvars.json", R"({"env": "dev"})");
    write_file(repo / "apps/z.auto.tfvars", "env = \"prod\"\n");
    write_file(repo / "apps/.tfrunner-after", "dns\n");
    write_file(repo / "dns/main.tf", "resource \"terraform_data\" \"d\" {}\n");
    // No folder has this name, so the summary gets a bad declaration to compare as well.
    write_file(repo / "dns/.tfrunner-after", "nowhere\n");
    // A relative link target counts from the folder that holds the link, here the clone's root.
    std::filesystem::create_directory_symlink("network", repo / "linked");
    std::vector<TerraformFolder> discovered = find_terraform_folders(repo.path());
    // apps, dns and network. The link does not add a fourth folder for the same files.
    ASSERT_EQ(discovered.size(), 3U);
    std::vector<TerraformFolder> afresh = discovered;
    for (TerraformFolder& folder : afresh) {
        // If discovery left the entries unset, both lists would be alike and the comparison below
        // would show nothing.
        ASSERT_TRUE(folder.reader_files);
        folder.reader_files.reset();
    }
    const std::string listed = summary(find_folder_dependencies(discovered, {}));
    EXPECT_EQ(listed, summary(find_folder_dependencies(afresh, {})));
    // Two equal summaries could both lack the findings, so the declared edge, the state read and
    // the bad name are looked for one by one.
    EXPECT_NE(listed.find("(lists it in .tfrunner-after)"), std::string::npos) << listed;
    EXPECT_NE(listed.find("(reads its state (data.terraform_remote_state.net))"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("no folder named nowhere"), std::string::npos) << listed;
}
