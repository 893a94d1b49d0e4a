#include "plan/saved_backend.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// What init saved, as Terraform 1.11 writes it.
constexpr const char* kSavedHttp = R"({
  "version": 3,
  "terraform_version": "1.11.4",
  "backend": {
    "type": "http",
    "config": {"address": "https://u:pw@state/dev", "password": "S3cret", "username": null,
               "retry_max": 3, "nested": {"role": "r"}},
    "hash": 3307601501
  }
})";

TEST(SavedBackend, ReadsTheSavedSettingsWithoutTheNullOnesAndNamesTheSelectedWorkspace) {
    const TempDir dir;
    EXPECT_FALSE(read_saved_backend(dir.path()));
    EXPECT_EQ(selected_workspace(dir.path()), "default");
    write_file(dir / ".terraform/terraform.tfstate", kSavedHttp);
    write_file(dir / ".terraform/environment", "prod");
    const auto saved = read_saved_backend(dir.path());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->type, "http");
    EXPECT_EQ(saved->values,
              (std::map<std::string, std::string>{{"address", "https://u:pw@state/dev"},
                                                  {"nested.role", "r"},
                                                  {"password", "S3cret"},
                                                  {"retry_max", "3"}}));
    EXPECT_EQ(selected_workspace(dir.path()), "prod");

    // TF_DATA_DIR moves both; a file that is not Terraform's is no saved backend.
    const ScopedEnv data_dir("TF_DATA_DIR", std::string("other"));
    EXPECT_FALSE(read_saved_backend(dir.path()));
    write_file(dir / "other/terraform.tfstate", "not json");
    EXPECT_FALSE(read_saved_backend(dir.path()));
    EXPECT_EQ(selected_workspace(dir.path()), "default");
}

struct DriftCase {
    const char* name;
    BackendSettings run;
    std::vector<std::string> unnamed;
    std::vector<std::string> changed;
};

class BackendDriftCases : public ::testing::TestWithParam<DriftCase> {};

TEST_P(BackendDriftCases, NamesWhatTheRunLeavesOutAndWhatItChangesWithSecretsMasked) {
    const SavedBackend saved{.type = "local",
                             .values = {{"path", "dev.tfstate"}, {"password", "old"}}};
    const ScopedEnv address("TF_HTTP_ADDRESS", std::nullopt);
    const BackendDrift drift = backend_drift(saved, GetParam().run);
    EXPECT_EQ(drift.unnamed, GetParam().unnamed);
    EXPECT_EQ(drift.changed, GetParam().changed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackendDriftCases,
    ::testing::Values(
        DriftCase{"forgotten",
                  {.has_block = true, .type = "local", .values = {}},
                  {"password=***", "path=dev.tfstate"},
                  {}},
        DriftCase{"same",
                  {.has_block = true,
                   .type = "local",
                   .values = {{"path", "dev.tfstate"}, {"password", "old"}}},
                  {},
                  {}},
        DriftCase{"another",
                  {.has_block = true,
                   .type = "local",
                   .values = {{"path", "prod.tfstate"}, {"password", "new"}, {"x", "1"}}},
                  {},
                  {"password *** -> ***", "path dev.tfstate -> prod.tfstate", "x (none) -> 1"}},
        // A value this reader cannot write out is given all the same.
        DriftCase{"unknown",
                  {.has_block = true,
                   .type = "local",
                   .values = {{"path", std::nullopt}, {"password", "old"}}},
                  {},
                  {}},
        DriftCase{
            "type", {.has_block = true, .type = "s3", .values = {}}, {}, {"type local -> s3"}}),
    [](const ::testing::TestParamInfo<DriftCase>& param_info) { return param_info.param.name; });

TEST(SavedBackend, TheBackendsOwnVariableNamesASavedSetting) {
    const SavedBackend saved{.type = "http", .values = {{"address", "http://a/dev"}}};
    const BackendSettings run{.has_block = true, .type = "http", .values = {}};
    {
        const ScopedEnv address("TF_HTTP_ADDRESS", std::string("http://a/dev"));
        EXPECT_TRUE(backend_drift(saved, run).unnamed.empty());
        EXPECT_TRUE(backend_drift(saved, run).changed.empty());
    }
    const ScopedEnv address("TF_HTTP_ADDRESS", std::string("http://a/prod"));
    EXPECT_EQ(backend_drift(saved, run).changed,
              std::vector<std::string>{"address http://a/dev -> http://a/prod"});
}

}  // namespace
