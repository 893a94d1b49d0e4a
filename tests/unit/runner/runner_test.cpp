/*
 * Constructs runners without starting anything and checks how the clone directory and branch are
 * set.
 */
#include "runner/runner.hpp"

#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
