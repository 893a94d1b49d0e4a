#include "runner/runner.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(RunnerConstruction, RepoDirJoinsWorkingDirAndNameWithoutDoublingTheSlash) {
    EXPECT_EQ(TerraformRunner("https://h/o/r.git", "/w").repo_dir, "/w/r");
    EXPECT_EQ(TerraformRunner("https://h/o/r.git", "/w/").repo_dir, "/w/r");
    EXPECT_EQ(TerraformRunner("https://h/o/r/", "rel/dir").repo_dir, "rel/dir/");
    EXPECT_EQ(TerraformRunner("https://h/o/r/", "/w/").repo_dir, "/w/");
}

TEST(RunnerConstruction, FieldsAndDefaults) {
    TerraformRunner runner("u.git", "wd");
    EXPECT_EQ(runner.repo_url, "u.git");
    EXPECT_EQ(runner.branch, "main");
    EXPECT_EQ(TerraformRunner("u.git", "wd", "").branch, "");
}

TEST(RunnerConstruction, MissingOrEmptyWorkingDirGivesTimestampedTmpDir) {
    using namespace std::chrono;
    const auto before = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    TerraformRunner absent("u.git");
    TerraformRunner empty("u.git", "");
    const auto after = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    for (const auto* runner : {&absent, &empty}) {
        ASSERT_EQ(runner->working_dir.rfind("/tmp/terraform_", 0), 0u) << runner->working_dir;
        const long long stamp = std::stoll(runner->working_dir.substr(15));
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        EXPECT_EQ(runner->repo_dir, runner->working_dir + "/u");
    }
}

}  // namespace
