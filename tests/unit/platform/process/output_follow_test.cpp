#include "platform/process/output_follow.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files/unique_fd.hpp"
#include "platform/files/write_all.hpp"

namespace {

using platform::OutputFollower;

// An output file that a test writes to as a child would, and a follower of it that records
// what it handed over.
struct Followed {
    platform::UniqueFd file{memfd_create("followed", MFD_CLOEXEC)};
    std::vector<std::string> pieces;
    int limits = 0;
    std::optional<OutputFollower> follower;

    void write(std::string_view text) {
        ASSERT_TRUE(platform::write_all(file.get(), text).has_value());
    }
    std::size_t size() const { return static_cast<std::size_t>(lseek(file.get(), 0, SEEK_END)); }
    void follow_from_now() {
        follower.emplace(
            OutputFollower::line_start(file.get(), size()),
            [this](std::string_view lines) { pieces.emplace_back(lines); }, [this] { ++limits; });
    }
    void look() { follower->look(file.get(), size()); }
    std::string all() const {
        std::string text;
        for (const std::string& piece : pieces) text += piece;
        return text;
    }
};

std::string lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(OutputFollower, HandsOverWholeLinesAsTheyComeFromTheLineInProgress) {
    Followed f;
    f.write("before\nhalf of a li");
    f.follow_from_now();  // the line being written is shown whole
    f.look();
    EXPECT_TRUE(f.pieces.empty());  // no line end yet
    f.write("ne\nInterrupt received.\nPlease wa");
    f.look();
    f.write("it\n");
    f.look();
    f.look();  // nothing new: nothing handed over
    EXPECT_EQ(f.pieces,
              (std::vector<std::string>{"half of a line\nInterrupt received.\n", "Please wait\n"}));
    EXPECT_EQ(f.follower->from(), 7U);
    EXPECT_EQ(f.follower->to(), f.size());
    EXPECT_EQ(f.follower->lines(), 3U);
    EXPECT_EQ(f.limits, 0);
}

TEST(OutputFollower, StartsAtTheFilesStartOrPastALineTooLongToShowWhole) {
    Followed empty;
    EXPECT_EQ(OutputFollower::line_start(empty.file.get(), 0), 0U);
    Followed short_line;
    short_line.write("no line end yet");
    EXPECT_EQ(OutputFollower::line_start(short_line.file.get(), short_line.size()), 0U);
    Followed long_line;
    long_line.write("x\n" + std::string(10000, 'y'));
    EXPECT_EQ(OutputFollower::line_start(long_line.file.get(), long_line.size()), long_line.size());
}

// The bound: so many lines, or so many bytes, then at_limit once and nothing more. Exactly the
// bound with nothing after it is no overflow.
TEST(OutputFollower, StopsOnceAtItsBoundOfLinesOrBytes) {
    const std::size_t most = OutputFollower::kMostLines;
    struct Case {
        const char* name;
        std::string written;
        std::size_t handed_lines;
        int limits;
    };
    const std::string long_line = std::string(OutputFollower::kMostBytes, 'z') + "\n";
    const Case cases[] = {
        {"exactly the lines", lines(1, static_cast<int>(most)), most, 0},
        {"one line more", lines(1, static_cast<int>(most) + 1), most, 1},
        {"a line longer than the bytes", "short\n" + long_line + "after\n", 1, 1},
        {"a line still being written past the bytes", "short\n" + std::string(40000, 'w'), 1, 1},
    };
    for (const Case& c : cases) {
        Followed f;
        f.follow_from_now();
        // Written in small pieces, looked at after each, as a child's output is.
        for (std::size_t at = 0; at < c.written.size(); at += 1000) {
            f.write(std::string_view(c.written).substr(at, 1000));
            f.look();
        }
        EXPECT_EQ(f.follower->lines(), c.handed_lines) << c.name;
        EXPECT_EQ(f.limits, c.limits) << c.name;
        // Once at the bound, a line more stops it (once), and nothing more is handed over.
        f.write("later\n");
        f.look();
        f.look();
        EXPECT_EQ(f.follower->lines(), c.handed_lines) << c.name;
        EXPECT_EQ(f.limits, 1) << c.name;
        EXPECT_TRUE(f.follower->stopped()) << c.name;
        EXPECT_LE(f.all().size(), OutputFollower::kMostBytes) << c.name;
        EXPECT_EQ(f.all(), c.written.substr(0, f.all().size())) << c.name;
    }
}

}  // namespace
