/*
 * Checks how lines of an env file become entries and how those entries enter the environment of
 * the process. parse_env_text sorts its input into key and value entries and the numbers of lines
 * it rejects, while skipping comments and blank lines. apply_env_entries then sets the entries for
 * this process and the children it starts, without replacing variables that were set before.
 */
#include "platform/files/env_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/process/process.hpp"
#include "support/scoped_env.hpp"

namespace {

using test_support::ScopedEnv;

// A single line and what it must give: one entry, or a rejection.
struct LineCase {
    const char* line;
    std::optional<std::pair<const char*, const char*>> entry;  // nothing: rejected
};

class EnvLine : public testing::TestWithParam<LineCase> {};

TEST_P(EnvLine, ParsesOrRejects) {
    const platform::EnvFileContent content = platform::parse_env_text(GetParam().line);
    if (GetParam().entry) {
        ASSERT_EQ(content.entries.size(), 1u) << GetParam().line;
        EXPECT_EQ(content.entries[0].key, GetParam().entry->first);
        EXPECT_EQ(content.entries[0].value, GetParam().entry->second);
        EXPECT_TRUE(content.rejected_lines.empty());
    } else {
        EXPECT_TRUE(content.entries.empty()) << GetParam().line;
        EXPECT_EQ(content.rejected_lines, std::vector<int>{1});
    }
}

using P = std::pair<const char*, const char*>;
// A # begins a comment only after a space: a#b is kept whole, a #comment gives a. Single quotes
// keep backslashes and $x as they are, while double quotes decode \n, \" and \\. The first =
// splits the line, so KEY=x=y has the value x=y. After a closing quote a comment may follow, but
// no other text.
INSTANTIATE_TEST_SUITE_P(
    Lines, EnvLine,
    testing::Values(LineCase{"KEY=value", P{"KEY", "value"}},
                    LineCase{"  KEY = spaced value  ", P{"KEY", "spaced value"}},
                    LineCase{"export KEY=v", P{"KEY", "v"}}, LineCase{"KEY=", P{"KEY", ""}},
                    LineCase{"KEY=a#b", P{"KEY", "a#b"}}, LineCase{"KEY=a #comment", P{"KEY", "a"}},
                    LineCase{"KEY='a #b \\n $x'", P{"KEY", "a #b \\n $x"}},
                    LineCase{"KEY=\"line\\nnext \\\"q\\\" back\\\\slash\"",
                             P{"KEY", "line\nnext \"q\" back\\slash"}},
                    LineCase{"KEY=\"a\" # note", P{"KEY", "a"}},
                    LineCase{"KEY=x=y", P{"KEY", "x=y"}},
                    LineCase{"URL=https://u:p@h/r.git", P{"URL", "https://u:p@h/r.git"}},
                    LineCase{"KEY=value\r", P{"KEY", "value"}}, LineCase{"_K9=1", P{"_K9", "1"}},
                    LineCase{"no assignment", std::nullopt}, LineCase{"=value", std::nullopt},
                    LineCase{"9KEY=v", std::nullopt}, LineCase{"KEY-X=v", std::nullopt},
                    LineCase{"KEY=\"unterminated", std::nullopt},
                    LineCase{"KEY='a' trailing", std::nullopt}));

TEST(EnvFile, CommentsAndBlankLinesAreSkippedAndBadLinesNumbered) {
    const auto content =
        platform::parse_env_text("# comment\n\nA=1\n   # indented\nbad line\nB=2\nalso bad");
    ASSERT_EQ(content.entries.size(), 2u);
    EXPECT_EQ(content.entries[1].key, "B");
    EXPECT_EQ(content.rejected_lines, (std::vector<int>{5, 7}));
}

TEST(EnvFile, ProcessEnvironmentWinsAndLaterFileLinesWin) {
    ScopedEnv preset("TFR_TEST_PRESET", "from-process");
    ScopedEnv fresh("TFR_TEST_FRESH", std::nullopt);
    // The same key twice in one call: the first entry must not pass for a variable that was there
    // before, or the second could not win.
    platform::apply_env_entries({{"TFR_TEST_PRESET", "from-file"},
                                 {"TFR_TEST_FRESH", "first"},
                                 {"TFR_TEST_FRESH", "second"}});
    EXPECT_STREQ(getenv("TFR_TEST_PRESET"), "from-process");
    EXPECT_STREQ(getenv("TFR_TEST_FRESH"), "second");
}

TEST(EnvFile, AddedEntriesReachChildrenAndStayChangeable) {
    ScopedEnv first("TFR_TEST_CHILD_A", std::nullopt);
    ScopedEnv second("TFR_TEST_CHILD_B", std::nullopt);
    platform::apply_env_entries({{"TFR_TEST_CHILD_A", "a value"}, {"TFR_TEST_CHILD_B", ""}});
    EXPECT_EQ(platform::run_checked({"printenv", "TFR_TEST_CHILD_A"}).stdout_text, "a value\n");
    // An empty value is still a set variable. For an unset one printenv exits with 1, and
    // run_checked would throw.
    EXPECT_EQ(platform::run_checked({"printenv", "TFR_TEST_CHILD_B"}).stdout_text, "\n");
    // The environment made here still takes later changes the usual way.
    ASSERT_EQ(setenv("TFR_TEST_CHILD_A", "changed", 1), 0);
    ASSERT_EQ(unsetenv("TFR_TEST_CHILD_B"), 0);
    EXPECT_STREQ(getenv("TFR_TEST_CHILD_A"), "changed");
    EXPECT_EQ(getenv("TFR_TEST_CHILD_B"), nullptr);
    // A name containing = cannot be stored in an environment, where the first = ends the name, so
    // it is refused with an exception.
    EXPECT_THROW(platform::apply_env_entries({{"BAD=KEY", "x"}}), std::invalid_argument);
}

}  // namespace
