#include "workspace/repository_name.hpp"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* url;
    const char* name;
};

class RepoName : public testing::TestWithParam<NameCase> {};

TEST_P(RepoName, DerivedFromTheLastPartOfTheUrl) {
    EXPECT_EQ(repository_name(GetParam().url), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Urls, RepoName,
                         testing::Values(NameCase{"git@host:infra/terraform.git", "terraform"},
                                         NameCase{"https://host/infra/my.gitops.git", "myops"},
                                         NameCase{"https://host/infra/my.gitops", "my.gitops"},
                                         NameCase{"https://host/infra/terraform", "terraform"},
                                         NameCase{"https://host/infra/terraform/", ""},
                                         NameCase{"a:b.git", "a:b"}, NameCase{"plain", "plain"},
                                         NameCase{".git", ""},
                                         NameCase{"https://host/x.git.git", "x"},
                                         NameCase{"", ""}));

}  // namespace
