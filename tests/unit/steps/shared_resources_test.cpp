/*
 * Checks how the shared plugin cache directory is determined and that taking a turn on it creates
 * nothing. The lookup reads environment variables and configuration files afresh at each call, so
 * one test can add sources step by step and watch the stronger one win. Values from files and from
 * the environment both have their variables expanded.
 */
#include "steps/shared_resources.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "steps/plugin_cache_turn.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

// The plugin cache is found where Terraform finds it: the CLI configuration file, then the
// *.tfrc files of ~/.terraform.d (later ones win), then TF_PLUGIN_CACHE_DIR; variables
// expanded.
TEST(PluginCacheDir, FoundAsTerraformFindsIt) {
    const TempDir home;
    ScopedEnv env;
    // Points the lookup at an empty home, so the configuration of whoever runs the tests cannot
    // affect the result.
    env.set("HOME", home.path());
    env.set("CACHE_ROOT", "/srv/cache");
    for (const char* name : {"TF_CLI_CONFIG_FILE", "TERRAFORM_CONFIG", "TF_PLUGIN_CACHE_DIR"})
        env.unset(name);
    EXPECT_EQ(plugin_cache_dir(), std::nullopt);

    test_support::write_file(home / ".terraformrc",
                             "plugin_cache_dir = \"$HOME/.terraform.d/plugin-cache\"\n");
    EXPECT_EQ(plugin_cache_dir(), home / ".terraform.d/plugin-cache");

    test_support::write_file(home / "named.tfrc", "plugin_cache_dir = \"${CACHE_ROOT}/named\"\n");
    env.set("TERRAFORM_CONFIG", home / "named.tfrc");
    EXPECT_EQ(plugin_cache_dir(), "/srv/cache/named");
    test_support::write_file(home / "first.tfrc", "plugin_cache_dir = \"/first\"\n");
    env.set("TF_CLI_CONFIG_FILE", home / "first.tfrc");
    EXPECT_EQ(plugin_cache_dir(), "/first") << "TF_CLI_CONFIG_FILE before TERRAFORM_CONFIG";

    // b.tfrc is written before a.tfrc, so "/b" must win by name order and not by being written
    // last. c.txt would sort after both but has the wrong extension.
    fs::create_directories(home / ".terraform.d");
    test_support::write_file(home / ".terraform.d/b.tfrc", "plugin_cache_dir = \"/b\"\n");
    test_support::write_file(home / ".terraform.d/a.tfrc", "plugin_cache_dir = \"/a\"\n");
    test_support::write_file(home / ".terraform.d/c.txt", "plugin_cache_dir = \"/c\"\n");
    EXPECT_EQ(plugin_cache_dir(), "/b") << "the *.tfrc files, in name order, after the file";

    env.set("TF_PLUGIN_CACHE_DIR", "$CACHE_ROOT/env");
    EXPECT_EQ(plugin_cache_dir(), "/srv/cache/env");
}

TEST(PluginCacheDir, ExpandsAsTerraformDoes) {
    ScopedEnv env;
    env.set("A", "one");
    env.unset("UNSET_HERE");
    // An unset variable expands to nothing, and a dollar sign with no name after it stays.
    EXPECT_EQ(expand_environment("$A/${A}/x$UNSET_HERE/$"), "one/one/x/$");
    // Without its closing brace the reference is left as it stands, although A is set.
    EXPECT_EQ(expand_environment("${A"), "${A");
}

// A cache directory that does not exist is never made: Terraform refuses it and works
// without, and so do the turns.
TEST(PluginCacheTurn, MissingCacheDirectoryIsNeverMade) {
    const TempDir home;
    ScopedEnv env;
    env.set("TF_PLUGIN_CACHE_DIR", home / "missing");
    const PluginCacheTurn turn;
    // With no directory there is nothing to lock, which -1 in place of a descriptor reports.
    EXPECT_EQ(turn.lock_fd(), -1);
    EXPECT_FALSE(fs::exists(home / "missing"));
}

}  // namespace
