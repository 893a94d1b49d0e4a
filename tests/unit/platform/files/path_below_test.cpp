// The one test of a path inside another: the root itself, below it, beside it, above it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/files/file_system.hpp"

namespace {

TEST(PathBelow, WhereAPathLiesSeenFromARoot) {
    struct Case {
        const char* root;
        const char* path;
        std::optional<std::string> below;
    };
    const std::vector<Case> cases = {
        {"/c", "/c", ""},
        {"/c", "/c/a/b", "a/b"},
        {"/c", "/cx/a", std::nullopt},  // a shared prefix is no parent
        {"/c/a", "/c", std::nullopt},
        {"/c", "/d", std::nullopt},
        {"/", "/etc/x", "etc/x"},  // the root directory holds every path
        {"/", "/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::path_below(c.root, c.path), c.below) << c.root << " " << c.path;
}

}  // namespace
