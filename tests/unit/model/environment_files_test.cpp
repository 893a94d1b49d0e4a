/*
 * Checks how a name given for a backend or variables file becomes a real file for one folder: the
 * search climbs from that folder to the clone's root, and the nearest hit wins. The fixture lays
 * out a new clone on disk for each test. Single names go through find_environment_file, a whole
 * list for one folder through folder_environment, and a list across the selected folders through
 * file_found_nowhere. A lookup ends in a path, a refusal with its reason, or a miss with the
 * places looked in.
 */
#include "model/environment_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"

namespace {

using test_support::TempDir;
using test_support::write_file;

// A clone with stacks at two depths, one shared file at the root's envs/, and a folder that
// keeps its own copy.
class EnvironmentFileLookup : public testing::Test {
  protected:
    // dev.tfbackend exists at two levels, so the path found tells which level won. dev.tfvars lies
    // only under stacks/apps, out of reach from stacks/network because the search goes up, not
    // sideways.
    void SetUp() override {
        write_file(repo / "envs/dev.tfbackend", "path = \"root\"\n");
        write_file(repo / "stacks/network/main.tf", "");
        write_file(repo / "stacks/apps/web/main.tf", "");
        write_file(repo / "stacks/apps/web/envs/dev.tfbackend", "path = \"own\"\n");
        write_file(repo / "stacks/apps/envs/dev.tfvars", "x = 1\n");
    }
    TempDir repo;
};

TEST_F(EnvironmentFileLookup, NearestFolderWins) {
    // In the third row stacks/apps/web/envs exists but holds no dev.tfvars, so the search goes on
    // and finds it in stacks/apps: the file ends the climb, not a folder called envs. The last row
    // has dots inside the name, which are folded away in the reported path.
    const struct {
        const char* folder;
        const char* value;
        std::string found;  // empty: not found
    } rows[] = {
        {"stacks/network", "envs/dev.tfbackend", repo / "envs/dev.tfbackend"},
        {"stacks/apps/web", "envs/dev.tfbackend", repo / "stacks/apps/web/envs/dev.tfbackend"},
        {"stacks/apps/web", "envs/dev.tfvars", repo / "stacks/apps/envs/dev.tfvars"},
        {"stacks/network", "envs/dev.tfvars", ""},
        {"stacks/network", "./envs/../envs/dev.tfbackend", repo / "envs/dev.tfbackend"},
    };
    for (const auto& row : rows) {
        const FoundFile found = find_environment_file(row.value, repo / row.folder, repo.path());
        EXPECT_EQ(found.path.value_or(""), row.found) << row.folder << " " << row.value;
    }
    const FoundFile missing =
        find_environment_file("envs/dev.tfvars", repo / "stacks/network", repo.path());
    // Nearest folder first, the clone's root last and included.
    EXPECT_EQ(missing.looked_in,
              (std::vector<std::string>{repo / "stacks/network", repo / "stacks", repo.path()}));
}

TEST_F(EnvironmentFileLookup, AbsoluteFileIsOnlyItselfAndNothingAboveTheCloneIsSearched) {
    const std::string absolute = repo / "envs/dev.tfbackend";
    EXPECT_EQ(find_environment_file(absolute, repo / "stacks/network", repo.path()).path, absolute);
    // The clone's root ends the search: a file beside the clone is not found.
    write_file(repo / "outside.tfvars", "");
    // The root handed over is repo/stacks, one level below the file just written. The file does
    // exist, so only the stop at the root explains the miss.
    EXPECT_FALSE(
        find_environment_file("outside.tfvars", repo / "stacks/network", repo / "stacks").path);
}

TEST_F(EnvironmentFileLookup, FolderEnvironmentKeepsOrderAndSaysWhatIsMissing) {
    // An entry such as bucket=acme is a setting, not a file name, so it passes through unchanged
    // and keeps its place in the order.
    const EnvironmentFiles files{
        .backend_configs = {"bucket=acme", "envs/dev.tfbackend", "envs/none.tfbackend"},
        .tfvars_files = {"envs/dev.tfvars"},
        .clone_root = repo.path()};
    const FolderEnvironment web = folder_environment(files, repo / "stacks/apps/web");
    EXPECT_EQ(
        web.backend_configs,
        (std::vector<std::string>{"bucket=acme", repo / "stacks/apps/web/envs/dev.tfbackend"}));
    EXPECT_EQ(web.var_files, std::vector<std::string>{repo / "stacks/apps/envs/dev.tfvars"});
    ASSERT_TRUE(web.backend_config_missing);
    // The name appears as it was given, then four places for a folder three levels deep: the
    // folder, its two parents and the root.
    EXPECT_EQ(*web.backend_config_missing,
              "Backend configuration file envs/none.tfbackend not found; looked in " +
                  (repo / "stacks/apps/web") + ", " + (repo / "stacks/apps") + ", " +
                  (repo / "stacks") + ", " + repo.path());
    EXPECT_FALSE(web.tfvars_missing);
    const FolderEnvironment network = folder_environment(files, repo / "stacks/network");
    ASSERT_TRUE(network.tfvars_missing);
    EXPECT_TRUE(network.var_files.empty());
}

TEST_F(EnvironmentFileLookup, AFileFoundForNoSelectedFolderIsNamed) {
    const std::vector<std::string> folders{repo / "stacks/network"};
    // No error means that each file was found for at least one folder. key=v names no file, so it
    // cannot be missing.
    EXPECT_FALSE(file_found_nowhere({.backend_configs = {"envs/dev.tfbackend", "key=v"},
                                     .tfvars_files = {},
                                     .clone_root = repo.path()},
                                    folders));
    const std::optional<std::string> error = file_found_nowhere(
        {.backend_configs = {}, .tfvars_files = {"envs/dev.tfvars"}, .clone_root = repo.path()},
        folders);
    ASSERT_TRUE(error);
    // With position 0, rfind can match only at the start, so this is a prefix check and the rest
    // of the message stays open.
    EXPECT_EQ(error->rfind("Variables file envs/dev.tfvars not found for any selected folder", 0),
              0U);
    // One folder that finds the file is enough: stacks/network still misses it, stacks/apps/web
    // gets it from stacks/apps.
    EXPECT_FALSE(file_found_nowhere(
        {.backend_configs = {}, .tfvars_files = {"envs/dev.tfvars"}, .clone_root = repo.path()},
        {repo / "stacks/network", repo / "stacks/apps/web"}));
}

// Only a regular file inside the clone is read: what else the name finds is refused with
// its reason, and that stops the run before any Terraform.
TEST_F(EnvironmentFileLookup, OnlyARegularFileInsideTheCloneIsUsed) {
    // One row below climbs three levels from stacks/network to the clone's parent, then goes down
    // into this folder by name. That works only while both temporary folders share a parent.
    const TempDir outside;
    write_file(outside / "x.tfvars", "x = 1\n");
    // Opening a FIFO for reading normally waits for a writer, so taking it for a file could hang
    // the run.
    ASSERT_EQ(mkfifo((repo / "envs/fifo.tfvars").c_str(), 0600), 0);
    std::filesystem::create_directories(repo / "envs/dir.tfvars");
    std::filesystem::create_symlink(outside / "x.tfvars", repo / "envs/out.tfvars");
    // The link is its own target. Creating it succeeds because a symlink's target is not checked
    // until it is followed.
    std::filesystem::create_symlink(repo / "envs/loop.tfvars", repo / "envs/loop.tfvars");
    std::filesystem::create_symlink(repo / "envs/gone", repo / "envs/dangling.tfvars");
    std::filesystem::create_symlink(repo / "envs/dev.tfbackend", repo / "envs/in.tfvars");
    const std::string folder = repo / "stacks/network";
    // The last row names the same outside file as two refused rows. What counts is how it was
    // asked for: a relative name may not lead there, an absolute path may.
    const struct {
        std::string value;
        std::string refused;  // empty: used
    } rows[] = {
        {"envs/fifo.tfvars", (repo / "envs/fifo.tfvars") + " is a FIFO"},
        {"envs/dir.tfvars", (repo / "envs/dir.tfvars") + " is a directory"},
        {"envs/loop.tfvars", (repo / "envs/loop.tfvars") + " is a link that loops"},
        {"envs/dangling.tfvars", (repo / "envs/dangling.tfvars") + " is a link to nothing"},
        {"/dev/null", "/dev/null is a device"},
        {"envs/out.tfvars", (repo / "envs/out.tfvars") + " leads outside the clone, to " +
                                (outside / "x.tfvars") +
                                " (give a file outside the clone as an absolute path)"},
        // `..` that climbs out of the clone from the folder itself.
        {"../../../" + std::filesystem::path(outside.path()).filename().string() + "/x.tfvars",
         (outside / "x.tfvars") + " leads outside the clone, to " + (outside / "x.tfvars") +
             " (give a file outside the clone as an absolute path)"},
        {"envs/in.tfvars", ""},
        {outside / "x.tfvars", ""},
    };
    for (const auto& row : rows) {
        const FoundFile found = find_environment_file(row.value, folder, repo.path());
        EXPECT_EQ(found.refused.value_or(""), row.refused) << row.value;
        EXPECT_EQ(found.path.has_value(), row.refused.empty()) << row.value;
    }
    // The result keeps the link's own path and does not put the target in its place.
    EXPECT_EQ(find_environment_file("envs/in.tfvars", folder, repo.path()).path,
              repo / "envs/in.tfvars");
    // From the clone's top, `..` leaves it.
    write_file(std::filesystem::path(repo.path()).parent_path() / "beside.tfvars", "");
    const FoundFile beside = find_environment_file("../beside.tfvars", repo.path(), repo.path());
    // The file lies beside the temporary folder, not in it, so it is removed by hand, and before
    // the ASSERT, which would leave the test early on failure.
    std::filesystem::remove(std::filesystem::path(repo.path()).parent_path() / "beside.tfvars");
    ASSERT_TRUE(beside.refused);
    EXPECT_NE(beside.refused->find("leads outside the clone"), std::string::npos);

    const std::optional<std::string> error = file_found_nowhere(
        {.backend_configs = {}, .tfvars_files = {"envs/fifo.tfvars"}, .clone_root = repo.path()},
        {folder});
    EXPECT_EQ(error.value_or(""),
              "Variables file envs/fifo.tfvars: " + (repo / "envs/fifo.tfvars") + " is a FIFO");
    // An absolute name has only one place to be, so the message lists no folders.
    EXPECT_EQ(file_found_nowhere({.backend_configs = {"/nowhere/dev.tfbackend"},
                                  .tfvars_files = {},
                                  .clone_root = repo.path()},
                                 {folder})
                  .value_or(""),
              "Backend configuration file /nowhere/dev.tfbackend not found");
}

}  // namespace
