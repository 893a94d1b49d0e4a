#include "workspace/repository_address.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files/file_system.hpp"
#include "support/temp_dir.hpp"

namespace {

struct AddressCase {
    const char* configured;
    const char* recorded;
    bool same;
};

class SameRepository : public testing::TestWithParam<AddressCase> {};

TEST_P(SameRepository, ByText) {
    EXPECT_EQ(same_repository(GetParam().configured, GetParam().recorded), GetParam().same)
        << GetParam().configured << " vs " << GetParam().recorded;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SameRepository,
    testing::Values(AddressCase{"https://host/org/infra.git", "https://host/org/infra.git", true},
                    AddressCase{"https://host/org/infra", "https://host/org/infra.git/", true},
                    AddressCase{"git@host:org/infra.git", "git@host:org/infra", true},
                    AddressCase{"https://new-token@host/org/infra.git",
                                "https://deploy:old@host/org/infra.git", true},
                    AddressCase{"https://host/team-a/infra.git", "https://host/team-b/infra.git",
                                false},
                    AddressCase{"git@host:team-a/infra.git", "git@host:team-b/infra.git", false},
                    AddressCase{"https://host/org/infra.git", "git@host:org/infra.git", false},
                    AddressCase{"https://host/org/infra.gitops", "https://host/org/infra", false},
                    AddressCase{"/srv/git/infra.git", "file:///srv/git/infra.git", true},
                    AddressCase{"/srv/git/a/infra.git", "/srv/git/b/infra.git", false},
                    AddressCase{"", "https://host/org/infra.git", false}));

TEST(SameRepository, LocalPathsAreTheDirectoriesTheyName) {
    test_support::TempDir tmp;
    platform::create_directories(tmp / "remotes/infra.git");
    platform::create_directories(tmp / "other/infra.git");
    ASSERT_EQ(symlink((tmp / "remotes").c_str(), (tmp / "linked").c_str()), 0);
    const std::string before = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    // git records a relative address as the current directory joined with it, unnormalised.
    EXPECT_TRUE(same_repository("remotes/infra.git", tmp / "./remotes/infra.git/"));
    EXPECT_TRUE(same_repository("remotes/infra", tmp / "remotes/infra.git"));
    EXPECT_TRUE(same_repository(tmp / "linked/infra.git", tmp / "remotes/infra.git"));
    EXPECT_FALSE(same_repository("other/infra.git", tmp / "remotes/infra.git"));
    ASSERT_EQ(chdir(before.c_str()), 0);
}

}  // namespace
