#include "steps/plugin_cache_turn.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/file_lock.hpp"
#include "steps/provider_package_hash.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

constexpr const char* kStub = "#!/bin/sh\nexit 1\n";

// The hashes Terraform 1.11.4 wrote into .terraform.lock.hcl for these packages
// (`terraform providers lock -fs-mirror`).
TEST(ProviderPackageHash, IsTheHashTerraformLocks) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string h1;
    };
    const std::vector<Case> cases = {
        {{{"terraform-provider-stub_v1.0.0", kStub}},
         "h1:rgpN454lXDyK9rZn7F3ZZnC6Vym3MIT/gio6awdJAU4="},
        {{{"terraform-provider-stub_v1.0.0", kStub}, {"sub/README", "notes\n"}, {"a-b", "b\n"}},
         "h1:qNN51hDZ8ic+qugTmoceHnmoRh3p7maXz0FvvGz7sqY="},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        for (const auto& [name, text] : c.files) {
            fs::create_directories(fs::path(dir / name).parent_path());
            test_support::write_file(dir / name, text);
        }
        EXPECT_EQ(provider_package_hash(dir.path()), c.h1);
    }
}

// A package changed after its hash was taken is hashed again, not answered from memory.
TEST(ProviderPackageHash, ChangedPackageHashedAgain) {
    const TempDir dir;
    test_support::write_file(dir / "terraform-provider-stub_v1.0.0", kStub);
    const auto before = provider_package_hash(dir.path());
    test_support::write_file(dir / "terraform-provider-stub_v1.0.0", "#!/bin/sh\nexit 2\n");
    const auto after = provider_package_hash(dir.path());
    ASSERT_TRUE(before && after);
    EXPECT_NE(*before, *after);
    EXPECT_EQ(provider_package_hash(dir / "missing"), std::nullopt);
}

constexpr const char* kStubAddress = "example.com/tfrunner/stub";
constexpr const char* kOtherAddress = "example.com/tfrunner/other";

// A cache holding example.com/tfrunner/stub 1.0.0 for this platform, as TF_PLUGIN_CACHE_DIR.
class PluginCache : public ::testing::Test {
  protected:
    void SetUp() override {
        env_.set("TF_PLUGIN_CACHE_DIR", cache_.path());
        env_.unset("TF_CLI_CONFIG_FILE");
        env_.set("HOME", cache_ / "home");
        const fs::path entry =
            fs::path(cache_.path()) / kStubAddress / "1.0.0" / provider_platform();
        fs::create_directories(entry);
        test_support::write_file(entry / "terraform-provider-stub_v1.0.0", kStub);
        hash_ = *provider_package_hash(entry.string());
    }

    // Needs naming the cached stub at `version` with `hashes`.
    static PluginCacheNeeds stub(std::string version, std::vector<std::string> hashes) {
        return {.known = true,
                .providers = {{.address = kStubAddress,
                               .version = std::move(version),
                               .hashes = std::move(hashes)}}};
    }
    PluginCacheNeeds reading() const { return stub("1.0.0", {hash_}); }
    static PluginCacheNeeds installing(const char* address) {
        return {.known = true, .providers = {{.address = address}}};
    }

    TempDir cache_;
    ScopedEnv env_;
    std::string hash_;
};

// Only an entry there for this platform whose hash the lock file holds is read; everything
// else may be installed, and needs that are not known take the whole cache.
TEST_F(PluginCache, ReadsOnlyWhatIsThereAsLocked) {
    const std::string zip_hash = "zh:0000000000000000000000000000000000000000000000000000000000";
    struct Case {
        const char* what;
        PluginCacheNeeds needs;
        bool whole;
        std::vector<CacheUse> uses;
    };
    PluginCacheNeeds twice = reading();
    twice.providers.push_back({.address = kStubAddress});
    const std::vector<Case> cases = {
        {"locked and cached", reading(), false, {CacheUse::kRead}},
        {"another hash locked", stub("1.0.0", {"h1:other="}), false, {CacheUse::kInstall}},
        {"only a zip hash", stub("1.0.0", {zip_hash}), false, {CacheUse::kInstall}},
        {"another version", stub("1.0.1", {hash_}), false, {CacheUse::kInstall}},
        {"not locked", stub("", {}), false, {CacheUse::kInstall}},
        {"a version that is a path", stub("../1.0.0", {hash_}), false, {CacheUse::kInstall}},
        {"read and installed", twice, false, {CacheUse::kInstall}},
        {"no providers", {.known = true}, false, {}},
        {"unknown", {}, true, {}},
        {"an address that is a path",
         {.known = true, .providers = {{.address = "example.com/../stub"}}},
         true,
         {}},
    };
    for (const Case& c : cases) {
        const CacheAccess access = cache_access(cache_.path(), c.needs);
        EXPECT_EQ(access.whole_cache, c.whole) << c.what;
        std::vector<CacheUse> uses;
        for (const ProviderUse& provider : access.providers) uses.push_back(provider.use);
        EXPECT_EQ(uses, c.uses) << c.what;
    }
}

// Inits that read one entry share it, one that installs an entry has it alone, installs of
// different providers go side by side, and unknown needs take the whole cache.
TEST_F(PluginCache, TurnsExcludeOnlyWhatConflicts) {
    struct Case {
        const char* what;
        PluginCacheNeeds held;
        PluginCacheNeeds wanted;
        bool granted;
    };
    const std::vector<Case> cases = {
        {"read beside read", reading(), reading(), true},
        {"install beside read", reading(), installing(kStubAddress), false},
        {"read beside install", installing(kStubAddress), reading(), false},
        {"install beside install", installing(kStubAddress), installing(kStubAddress), false},
        {"another provider's install", installing(kOtherAddress), installing(kStubAddress), true},
        {"read beside unknown", {}, reading(), false},
        {"unknown beside read", reading(), {}, false},
        {"no providers beside no providers", {.known = true}, {.known = true}, true},
    };
    for (const Case& c : cases) {
        auto held = PluginCacheTurn::try_take(&c.held);
        ASSERT_TRUE(held) << c.what;
        EXPECT_GE(held->lock_fd(), 0);
        EXPECT_EQ(PluginCacheTurn::try_take(&c.wanted) != nullptr, c.granted) << c.what;
        held.reset();
        EXPECT_TRUE(PluginCacheTurn::try_take(&c.wanted)) << c.what << ", once released";
    }
}

// An older release takes the lock file exclusively for every init and removes it after: it
// and a newer run still take turns, both ways.
TEST_F(PluginCache, TakesTurnsWithOlderReleases) {
    const PluginCacheNeeds needs = reading();
    {
        const platform::FileLock older(cache_.path(), ".tfrunner-init.lock");
        EXPECT_FALSE(PluginCacheTurn::try_take(&needs));
    }
    EXPECT_FALSE(fs::exists(cache_ / ".tfrunner-init.lock")) << "the older release removed it";
    const auto turn = PluginCacheTurn::try_take(&needs);
    ASSERT_TRUE(turn);
    EXPECT_THROW(platform::FileLock(cache_.path(), ".tfrunner-init.lock"),
                 platform::LockHeldElsewhere);
}

// Init is given the turn's descriptor: every lock of the turn lasts as long as it is open.
TEST_F(PluginCache, DescriptorHoldsTheWholeTurn) {
    const PluginCacheNeeds installs = installing(kStubAddress);
    auto turn = PluginCacheTurn::try_take(&installs);
    ASSERT_TRUE(turn);
    const int child_copy = dup(turn->lock_fd());
    turn.reset();
    EXPECT_FALSE(PluginCacheTurn::try_take(&installs));
    const PluginCacheNeeds reads = reading();
    EXPECT_FALSE(PluginCacheTurn::try_take(&reads));
    close(child_copy);
    EXPECT_TRUE(PluginCacheTurn::try_take(&installs));
}

}  // namespace
