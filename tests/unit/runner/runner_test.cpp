#include "runner/runner.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.hpp"

namespace {

TEST(RunnerConstruction, RepoDirJoinsWorkingDirAndNameWithoutDoublingTheSlash) {
    EXPECT_EQ(TerraformRunner("https://h/o/r.git", "/w").repo_dir, "/w/r");
    EXPECT_EQ(TerraformRunner("https://h/o/r.git", "/w/").repo_dir, "/w/r");
    // A URL ending in a slash yields an empty name, so just the joined directory and its slash
    // remain.
    EXPECT_EQ(TerraformRunner("https://h/o/r/", "rel/dir").repo_dir, "rel/dir/");
    EXPECT_EQ(TerraformRunner("https://h/o/r/", "/w/").repo_dir, "/w/");
}

TEST(RunnerConstruction, FieldsAndDefaults) {
    TerraformRunner runner("u.git", "wd");
    EXPECT_EQ(runner.repo_url, "u.git");
    EXPECT_EQ(runner.branch, "main");
    // An empty branch is kept, not replaced by "main".
    EXPECT_EQ(TerraformRunner("u.git", "wd", "").branch, "");
}

// Each runner's steps keep what they leave in its own working directory once it holds the
// lock, whatever other runners in the process did: one that found the directory held by
// another run leaves it to that run.
TEST(RunnerLock, EachRunnerKeepsItsOwnRunDirectory) {
    const test_support::TempDir tmp;
    TerraformRunner first("u.git", tmp / "first");
    TerraformRunner second("u.git", tmp / "second");
    TerraformRunner reader("u.git", tmp / "first");
    ASSERT_TRUE(first.lock_working_dir());
    ASSERT_TRUE(second.lock_working_dir());
    testing::internal::CaptureStderr();
    const std::optional<WorkspaceLock> read = reader.lock_working_dir(LockMode::kReadingWhenHeld);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(read && read->held_elsewhere);
    EXPECT_EQ(first.config.terraform.run_directory, tmp / "first");
    EXPECT_EQ(second.config.terraform.run_directory, tmp / "second");
    EXPECT_EQ(reader.config.terraform.run_directory, ".");
}

}  // namespace
