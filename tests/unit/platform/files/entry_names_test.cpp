// The one listing of a directory's names: what it gives, and nothing for what is no directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/directory_entries.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using Names = std::vector<std::string>;

// Directory entries come in no fixed order, so the tests sort a copy before comparing.
Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(EntryNames, EveryNameButTheDotsAndALinkToADirectoryIsFollowed) {
    const test_support::TempDir tmp;
    ASSERT_EQ(mkdir((tmp / "dir").c_str(), 0700), 0);
    test_support::write_file(tmp / "dir/main.tf", "");
    test_support::write_file(tmp / "dir/.hidden", "");
    ASSERT_EQ(mkdir((tmp / "dir/sub").c_str(), 0700), 0);
    // The target "dir" is relative to the directory holding the link, so it resolves inside tmp
    // whatever the current directory is.
    ASSERT_EQ(symlink("dir", (tmp / "link").c_str()), 0);

    // If the listing fails, {"none"} takes its place and the comparison fails with a readable
    // difference.
    EXPECT_EQ(sorted(platform::entry_names(tmp / "dir").value_or(Names{"none"})),
              (Names{".hidden", "main.tf", "sub"}));
    EXPECT_EQ(sorted(platform::entry_names(tmp / "link").value_or(Names{"none"})),
              (Names{".hidden", "main.tf", "sub"}));
    // An empty directory gives an empty list, distinct from the nullopt for a file or a missing
    // path.
    EXPECT_EQ(platform::entry_names(tmp / "dir/sub"), Names{});
    EXPECT_EQ(platform::entry_names(tmp / "dir/main.tf"), std::nullopt) << "a file";
    EXPECT_EQ(platform::entry_names(tmp / "missing"), std::nullopt);
}

}  // namespace
