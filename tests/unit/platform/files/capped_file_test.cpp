// The one capped reader: the cap's edge, and what is no regular file answered at once.
#include "platform/files/capped_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using Kind = platform::CappedReadError::Kind;
using test_support::TempDir;

// The cap is inclusive: with a cap of 5, five bytes come back whole, while six are an error and
// not a text cut to five.
TEST(CappedFile, ReadsUpToTheCapAndRefusesAByteMore) {
    const TempDir dir;
    test_support::write_file(dir / "at_cap", "12345");
    test_support::write_file(dir / "over_cap", "123456");
    EXPECT_EQ(platform::read_capped_file_at(AT_FDCWD, dir / "at_cap", 5), "12345");
    const auto over = platform::read_capped_file_at(AT_FDCWD, dir / "over_cap", 5);
    // Fatal, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, Kind::kTooLarge);
    // Relative to an open directory, as the configuration readers open a folder's files.
    const int dir_fd = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    // The bare name is found through dir_fd, not the current directory. An O_PATH descriptor
    // cannot be read from, but it serves as the base for opening names.
    EXPECT_EQ(platform::read_capped_file_at(dir_fd, "at_cap", 5), "12345");
    close(dir_fd);
}

TEST(CappedFile, WhatIsNoRegularFileSaysWhatItIs) {
    const TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // nobody writes: must not wait
    const auto folder = platform::read_capped_file_at(AT_FDCWD, dir / "folder", 100);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind, Kind::kNotRegular);
    // The error carries the file's mode, so a caller can tell a directory from a FIFO.
    EXPECT_TRUE(S_ISDIR(folder.error().mode));
    // A plain blocking open of a FIFO for reading waits for a writer, so a reader that did that
    // would hang here.
    const auto fifo = platform::read_capped_file_at(AT_FDCWD, dir / "fifo", 100);
    ASSERT_FALSE(fifo.has_value());
    EXPECT_EQ(fifo.error().kind, Kind::kNotRegular);
    EXPECT_TRUE(S_ISFIFO(fifo.error().mode));
    const auto missing = platform::read_capped_file_at(AT_FDCWD, dir / "missing", 100);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, Kind::kCannotOpen);
    EXPECT_EQ(missing.error().code.value(), ENOENT);
}

}  // namespace
