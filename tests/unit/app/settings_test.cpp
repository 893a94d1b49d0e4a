#include "app/settings.hpp"

#include <gtest/gtest.h>

#include "workspace/url_masking.hpp"

namespace {

struct SettingsCase {
    std::optional<std::string> option;
    std::optional<std::string> environment;
    std::string expected;
};

// The same precedence holds for the three settings; run each case through all three.
class Precedence : public testing::TestWithParam<SettingsCase> {};

TEST_P(Precedence, OptionThenEnvironmentThenDefault) {
    const auto& c = GetParam();
    {
        ParsedOptions options;
        options.branch = c.option;
        EnvConfig config{"u", c.environment.value_or(""), std::nullopt};
        const std::string fallback = c.expected == "<default>" ? "main" : c.expected;
        EXPECT_EQ(resolve_settings(options, config).branch, fallback);
    }
    {
        ParsedOptions options;
        options.working_dir = c.option;
        EnvConfig config{"u", "main", c.environment};
        const std::string fallback =
            c.expected == "<default>" ? "/tmp/terraform-project" : c.expected;
        EXPECT_EQ(resolve_settings(options, config).working_dir, fallback);
    }
    {
        ParsedOptions options;
        options.repo_url = c.option;
        EnvConfig config{c.environment.value_or(""), "main", std::nullopt};
        const std::string fallback = c.expected == "<default>" ? default_repo_url() : c.expected;
        EXPECT_EQ(resolve_settings(options, config).repo_url, fallback);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Precedence,
                         testing::Values(SettingsCase{"opt", "env", "opt"},
                                         SettingsCase{std::nullopt, "env", "env"},
                                         SettingsCase{"", "env", "env"},
                                         SettingsCase{"opt", std::nullopt, "opt"},
                                         SettingsCase{std::nullopt, std::nullopt, "<default>"},
                                         SettingsCase{"", "", "<default>"}));

TEST(Settings, BuiltInRepositoryUrlIsEmptyUnlessASiteSetsIt) {
    EXPECT_EQ(default_repo_url(), "");
}

struct MaskCase {
    const char* url;
    const char* masked;
};

class Masking : public testing::TestWithParam<MaskCase> {};

TEST_P(Masking, HidesOnlyTheSecret) {
    EXPECT_EQ(mask_url_secret(GetParam().url), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, Masking,
    testing::Values(
        MaskCase{"https://user:secret@host/org/repo.git", "https://user:***@host/org/repo.git"},
        MaskCase{"https://ghp_token123@host/org/repo.git", "https://***@host/org/repo.git"},
        MaskCase{"http://u:p%40ss@host:8080/r", "http://u:***@host:8080/r"},
        MaskCase{"ssh://git@host/org/repo.git", "ssh://git@host/org/repo.git"},
        MaskCase{"ssh://git:pw@host/org/repo.git", "ssh://git:***@host/org/repo.git"},
        MaskCase{"git@host:org/repo.git", "git@host:org/repo.git"},
        MaskCase{"https://host/org/repo.git", "https://host/org/repo.git"},
        MaskCase{"https://host/path@v1/repo.git", "https://host/path@v1/repo.git"},
        MaskCase{"/srv/git/repo.git", "/srv/git/repo.git"}));

TEST(Masking, SecretIsMaskedWhereverGitRepeatsIt) {
    EXPECT_EQ(mask_secret_in("fatal: could not read from 'https://u:s3cret@h/r' (s3cret)\n",
                             "https://u:s3cret@h/r"),
              "fatal: could not read from 'https://u:***@h/r' (***)\n");
    EXPECT_EQ(mask_secret_in("nothing secret\n", "https://h/r"), "nothing secret\n");
}

}  // namespace

namespace {

// --backend-config and --tfvars repeat; BACKEND_CONFIG and TFVARS give one value, used only
// when the option is not given. TF_WORKSPACE unset or empty is the default workspace.
TEST(Settings, EnvironmentFilesOptionWinsOverTheSingleEnvironmentValue) {
    EnvConfig config{.repo_url = "u",
                     .branch = "main",
                     .working_dir = std::nullopt,
                     .backend_config = "env.tfbackend",
                     .tfvars = "env.tfvars",
                     .workspace = ""};
    ParsedOptions options;
    ResolvedSettings settings = resolve_settings(options, config);
    EXPECT_EQ(settings.backend_configs, std::vector<std::string>{"env.tfbackend"});
    EXPECT_EQ(settings.tfvars_files, std::vector<std::string>{"env.tfvars"});
    EXPECT_EQ(settings.workspace, "default");
    options.backend_configs = {"a.tfbackend", "key=x"};
    options.tfvars_files = {"b.tfvars"};
    config.workspace = "dev";
    settings = resolve_settings(options, config);
    EXPECT_EQ(settings.backend_configs, (std::vector<std::string>{"a.tfbackend", "key=x"}));
    EXPECT_EQ(settings.tfvars_files, std::vector<std::string>{"b.tfvars"});
    EXPECT_EQ(settings.workspace, "dev");
}

}  // namespace
