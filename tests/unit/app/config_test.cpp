#include "app/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/terminal/logging.hpp"
#include "support/current_dir.hpp"
#include "support/files.hpp"
#include "support/log_text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::ScopedEnv;

class LoadConfig : public testing::Test {
  protected:
    test_support::TempDir dir;
    test_support::ScopedCwd cwd{dir.path()};
    ScopedEnv repo{"REPO_URL", std::nullopt};
    ScopedEnv branch{"BRANCH", std::nullopt};
    ScopedEnv working{"WORKING_DIR", std::nullopt};
    ScopedEnv extra{"TFR_TEST_EXTRA", std::nullopt};
};

TEST_F(LoadConfig, NoFileGivesDefaults) {
    testing::internal::CaptureStderr();
    const EnvConfig config = load_config_from_env();
    const auto lines = test_support::log_lines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(lines, std::vector<std::string>{"INFO - No .env file found, using defaults"});
    EXPECT_EQ(config.repo_url, "");
    EXPECT_EQ(config.branch, "main");
    EXPECT_FALSE(config.working_dir);
}

TEST_F(LoadConfig, FileEntriesReachTheEnvironmentAndBadLinesWarn) {
    test_support::write_file(".env",
                             "REPO_URL=https://h/r.git\nBRANCH=\nnot valid\nTFR_TEST_EXTRA=1\n");
    testing::internal::CaptureStderr();
    const EnvConfig config = load_config_from_env();
    const auto lines = test_support::log_lines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "WARNING - .env:3: not a KEY=VALUE assignment, line skipped",
                         "INFO - Loaded configuration from .env"}));
    EXPECT_EQ(config.repo_url, "https://h/r.git");
    EXPECT_EQ(config.branch, "");  // set but empty stays empty here
    EXPECT_FALSE(config.working_dir);
    EXPECT_STREQ(getenv("TFR_TEST_EXTRA"), "1");
}

TEST_F(LoadConfig, ProcessEnvironmentOverridesTheFile) {
    ScopedEnv set_repo("REPO_URL", "from-process");
    test_support::write_file(".env", "REPO_URL=from-file\nWORKING_DIR=/w\n");
    testing::internal::CaptureStderr();
    const EnvConfig config = load_config_from_env();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.repo_url, "from-process");
    EXPECT_EQ(config.working_dir, "/w");
}

TEST_F(LoadConfig, UnreadableEnvFileIsAFailure) {
    ASSERT_EQ(mkdir(".env", 0755), 0);
    EXPECT_THROW(load_config_from_env(), std::system_error);
}

TEST_F(LoadConfig, SampleFileIsWrittenOnceAndNeverOverwritten) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(create_sample_env_file(), SampleEnvFile::kWritten);
    const auto lines = test_support::log_lines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(lines,
              std::vector<std::string>{
                  "INFO - Created sample .env file. Please update with your repository details."});
    const std::string sample = test_support::read_file(".env");
    EXPECT_EQ(sample.substr(0, sample.find("REPO_URL=")), "# Terraform Repository Configuration\n");
    EXPECT_NE(sample.find("\nREPO_URL=https://"), std::string::npos);
    EXPECT_NE(sample.find(".git\nBRANCH=main\nWORKING_DIR=/tmp/terraform-workspace\n"),
              std::string::npos);
    EXPECT_EQ(std::count(sample.begin(), sample.end(), '\n'), 4);

    test_support::write_file(".env", "mine\n");
    EXPECT_EQ(create_sample_env_file(), SampleEnvFile::kAlreadyExists);
    EXPECT_EQ(test_support::read_file(".env"), "mine\n");
}

TEST_F(LoadConfig, SampleFileRefusesADirectoryNamedEnv) {
    ASSERT_EQ(mkdir(".env", 0755), 0);
    EXPECT_EQ(create_sample_env_file(), SampleEnvFile::kAlreadyExists);
    struct stat info {};
    ASSERT_EQ(stat(".env", &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

}  // namespace
