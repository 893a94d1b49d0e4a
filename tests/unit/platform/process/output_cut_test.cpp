#include "platform/process/output_cut.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files/unique_fd.hpp"
#include "platform/files/write_all.hpp"
#include "platform/process/process.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr std::size_t kLimit = std::size_t{256} << 10;
constexpr std::string_view kSummary = "Plan: 3 to add, 0 to change, 0 to destroy.";

// "1\n2\n...": the lines from `from` to `to`, with the summary line after `summary_after`.
std::string numbered_lines(int from, int to, int summary_after = -1) {
    std::string text;
    for (int i = from; i <= to; ++i) {
        text += std::to_string(i) + "\n";
        if (i == summary_after) text += std::string(kSummary) + "\n";
    }
    return text;
}

std::size_t allocated(int fd) {
    struct stat about {};
    fstat(fd, &about);
    return static_cast<std::size_t>(about.st_blocks) * 512;
}

bool summary(std::string_view line) {
    return line.starts_with("Plan:");
}

// What a spool shows: the head to a line's end, the gap's line, the tail from a line's start,
// with the lines between counted; a summary line from the gap is kept, and the file's middle
// is given back to the file system as the output grows, not only at the end.
TEST(OutputCut, KeepsHeadAndTailAtLineBoundariesAndGivesTheMiddleBack) {
    const test_support::TempDir tmp;
    platform::UniqueFd file(open((tmp / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    platform::OutputCutter cutter(kLimit, summary);
    std::size_t size = 0;
    std::size_t most_allocated = 0;
    // Written in slices, as a child writes while it is tended.
    for (int slice = 0; slice < 20; ++slice) {
        const std::string text =
            numbered_lines(slice * 10000 + 1, slice * 10000 + 10000, slice == 10 ? 100005 : -1);
        ASSERT_TRUE(platform::write_all(file.get(), text));
        size += text.size();
        cutter.tend(file.get(), size);
        most_allocated = std::max(most_allocated, allocated(file.get()));
    }
    const platform::OutputGap gap = cutter.finish(file.get(), size);
    EXPECT_LE(most_allocated, kLimit + std::size_t{64} * 4096) << "the middle was not given back";

    const platform::OutputSpool spool(std::move(file), size, gap);
    std::string shown;
    spool.for_each_piece([&](std::string_view piece) { shown.append(piece); });
    const std::size_t marker = shown.find("\n... ");
    ASSERT_NE(marker, std::string::npos) << shown.substr(0, 200);
    const std::string head = shown.substr(0, marker + 1);
    const std::size_t tail_start = shown.find('\n', marker + 1) + 1;
    const std::string tail = shown.substr(tail_start);
    const int head_lines = static_cast<int>(std::count(head.begin(), head.end(), '\n'));
    const int first_tail = std::stoi(tail);
    EXPECT_EQ(head, numbered_lines(1, head_lines));
    EXPECT_EQ(tail, numbered_lines(first_tail, 200000));
    // Every line that is not shown is counted: the numbers between, and the summary line.
    EXPECT_EQ(gap.lines, static_cast<std::size_t>(first_tail - head_lines - 1) + 1);
    EXPECT_EQ(shown.substr(marker + 1, tail_start - marker - 1), platform::gap_line(gap));
    EXPECT_EQ(gap.kept_lines, std::vector<std::string>{std::string(kSummary)});
    EXPECT_LE(head.size() + tail.size(), kLimit);
    EXPECT_GT(head.size() + tail.size(), kLimit - 2 * 4096);

    // A reader of summary lines sees the kept one where the gap stood.
    std::string scanned;
    spool.for_each_piece([&](std::string_view piece) { scanned.append(piece); }, true);
    EXPECT_NE(scanned.find(platform::gap_line(gap) + std::string(kSummary) + "\n" + tail),
              std::string::npos);
}

TEST(OutputCut, OutputWithinTheLimitIsNeverTouched) {
    const test_support::TempDir tmp;
    platform::UniqueFd file(open((tmp / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    const std::string text = numbered_lines(1, 1000);
    ASSERT_TRUE(platform::write_all(file.get(), text));
    platform::OutputCutter cutter(kLimit, summary);
    cutter.tend(file.get(), text.size());
    EXPECT_TRUE(cutter.finish(file.get(), text.size()).empty());
}

// A Terraform-like child whose standard output outgrows the bound: the step's result holds
// the first and last part with the gap's line, and says what was left out.
TEST(OutputCut, ChildThatOutlivesUsKeepsItsOutputWithinTheLimit) {
    const test_support::TempDir tmp;
    platform::CommandOptions options;
    options.outlives_us = true;
    options.output_dir = tmp.path();
    options.spool_stdout = true;
    options.stdout_limit = kLimit;
    options.keep_cut_line = summary;
    const auto result = platform::run_checked(
        {"sh", "-c", "seq 1 100000; echo '" + std::string(kSummary) + "'; seq 100001 200000"},
        options);
    ASSERT_TRUE(result.stdout_spool);
    const platform::OutputGap& gap = result.stdout_spool->gap();
    EXPECT_FALSE(gap.empty());
    EXPECT_EQ(result.stdout_gap.lines, gap.lines);
    EXPECT_EQ(result.stdout_kept, kLimit);
    EXPECT_EQ(gap.kept_lines, std::vector<std::string>{std::string(kSummary)});
    std::string shown;
    result.stdout_spool->for_each_piece([&](std::string_view piece) { shown.append(piece); });
    EXPECT_TRUE(shown.starts_with("1\n2\n3\n"));
    EXPECT_TRUE(shown.ends_with("199999\n200000\n"));
    EXPECT_NE(shown.find(platform::gap_line(gap)), std::string::npos);
}

// The files of our children never take more than a quarter of the free space of the file
// system they live on: a child printing 30 MB on an 8 MiB file system keeps well under it,
// whatever the limit asked, and says that space was the bound; a file written after it (a
// state) still fits.
TEST(OutputCut, FreeSpaceBoundsTheOutputWhateverTheLimit) {
    const test_support::TempDir tmp;
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: mounting a tmpfs needs root";
    if (mount("tmpfs", tmp.path().c_str(), "tmpfs", 0, "size=8m") != 0) {
        GTEST_SKIP() << "SKIPPED: this machine allows no tmpfs mount";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{tmp.path()};
    platform::CommandOptions options;
    options.outlives_us = true;
    options.output_dir = tmp.path();
    options.spool_stdout = true;
    options.stdout_limit = std::size_t{1} << 30;
    // About 30 MB in lines of 100 bytes, a megabyte at a time; after each, the writer waits
    // until its file holds no more than 3 MiB again (the cutter caught up: Terraform itself
    // prints far slower than the cutter looks), and fails if that never comes. Then a file
    // written beside it, as a state would be.
    const auto result = platform::run_command(
        {"sh", "-c",
         "for i in $(seq 30); do yes "
         "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         "xxxxxxxxxxxx' | head -n 10000 || exit 1; n=0; "
         "while [ $(stat -L -c %b /proc/$$/fd/1) -gt 6144 ]; do "
         "n=$((n+1)); [ $n -lt 3000 ] || { echo never tended >&2; exit 1; }; sleep 0.01; done; "
         "done; head -c 1048576 /dev/zero > " +
             (tmp / "state") + " && echo state written"},
        options);
    ASSERT_EQ(result.exit_status, 0) << result.stderr_text.view();
    EXPECT_TRUE(result.stdout_kept_for_space);
    EXPECT_LE(result.stdout_kept, std::size_t{2} << 20);
    EXPECT_FALSE(result.stdout_gap.empty());
    std::string tail = result.stdout_spool->tail(64);
    EXPECT_TRUE(tail.ends_with("state written\n")) << tail;
}

}  // namespace
