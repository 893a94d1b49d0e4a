#include "workspace/workspace_cleanup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/files/file_system.hpp"
#include "support/current_dir.hpp"
#include "support/files.hpp"
#include "support/log_text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace_lock.hpp"

namespace {

using test_support::TempDir;
using test_support::write_file;

std::vector<std::string> run_cleanup(const std::string& working_dir, bool& result,
                                     const platform::FileLock* lock = nullptr) {
    testing::internal::CaptureStderr();
    result = remove_workspace(working_dir, lock);
    return test_support::log_lines(testing::internal::GetCapturedStderr());
}

TEST(Cleanup, RemovesTheWholeWorkingDirButNeverFollowsLinks) {
    TempDir tmp;
    const std::string work = tmp / "work";
    platform::create_directories(work + "/repo/.git/objects");
    platform::create_directories(tmp / "precious");
    write_file(tmp / "precious/keep.txt", "keep");
    write_file(work + "/repo/main.tf", "");
    write_file(work + "/stray.log", "");
    ASSERT_EQ(symlink((tmp / "precious").c_str(), (work + "/repo/link-to-dir").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "precious/keep.txt").c_str(), (work + "/link-to-file").c_str()), 0);
    chmod((work + "/repo/.git/objects").c_str(), 0500);  // read-only directories are still emptied

    bool result = false;
    const auto lines = run_cleanup(work, result);
    EXPECT_TRUE(result);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"INFO - Cleaning up " + work, "INFO - Cleanup completed"}));
    EXPECT_FALSE(platform::entry_exists(work));
    EXPECT_EQ(test_support::read_file(tmp / "precious/keep.txt"), "keep");
}

TEST(Cleanup, NothingThereIsSuccessWithoutAWord) {
    TempDir tmp;
    bool result = false;
    EXPECT_TRUE(run_cleanup(tmp / "absent", result).empty());
    EXPECT_TRUE(result);
}

TEST(Cleanup, RefusesALinkedOrPlainWorkingDir) {
    TempDir tmp;
    platform::create_directories(tmp / "target");
    write_file(tmp / "target/keep.txt", "keep");
    ASSERT_EQ(symlink((tmp / "target").c_str(), (tmp / "link").c_str()), 0);
    write_file(tmp / "plain", "data");
    for (const std::string& work : {tmp / "link", tmp / "plain"}) {
        bool result = true;
        const auto lines = run_cleanup(work, result);
        EXPECT_FALSE(result);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "INFO - Cleaning up " + work);
        EXPECT_EQ(lines[1].rfind("ERROR - Error during cleanup: refusing to remove", 0), 0u)
            << lines[1];
        EXPECT_TRUE(platform::entry_exists(work));
    }
    EXPECT_EQ(test_support::read_file(tmp / "target/keep.txt"), "keep");
    EXPECT_EQ(test_support::read_file(tmp / "plain"), "data");
}

TEST(Cleanup, RemovesATreeDeeperThanPathMax) {
    TempDir tmp;
    const std::string work = tmp / "work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    const std::string name(200, 'd');
    int fd = open(work.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    close(fd);
    bool result = false;
    run_cleanup(work, result);
    EXPECT_TRUE(result);
    EXPECT_FALSE(platform::entry_exists(work));
}

TEST(Cleanup, NeverEmptiesTheOperatorsOwnDirectories) {
    TempDir tmp;
    platform::create_directories(tmp / "project/sub");
    platform::create_directories(tmp / "home/op");
    write_file(tmp / "project/.env", "REPO_URL=x\n");
    ASSERT_EQ(symlink((tmp / "project").c_str(), (tmp / "link-to-project").c_str()), 0);
    const test_support::ScopedEnv home("HOME", tmp / "home/op");
    std::optional<test_support::ScopedCwd> in_project(std::in_place, tmp / "project");
    struct Case {
        std::string working_dir;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {".", "it is the current directory"},
        {tmp / "link-to-project/sub/..", "it is the current directory"},
        {tmp.path(), "it holds the current directory"},
        {"../home/op/", "it is the home directory"},
        {tmp / "home", "it holds the home directory"},
        {"/", "it is the root directory"},
    };
    for (const Case& c : cases) {
        bool result = true;
        const auto lines = run_cleanup(c.working_dir, result);
        EXPECT_FALSE(result) << c.working_dir;
        EXPECT_EQ(lines,
                  (std::vector<std::string>{"INFO - Cleaning up " + c.working_dir,
                                            "ERROR - Error during cleanup: refusing to remove '" +
                                                c.working_dir + "': " + c.reason}));
    }
    // Below them is fine.
    bool result = false;
    run_cleanup("sub", result);
    EXPECT_TRUE(result);
    EXPECT_FALSE(platform::entry_exists("sub"));
    in_project.reset();
    EXPECT_EQ(test_support::read_file(tmp / "project/.env"), "REPO_URL=x\n");
    EXPECT_TRUE(platform::entry_exists(tmp / "home/op"));
}

TEST(Cleanup, RemovesItsOwnLockFileLastAndLetsTheNextRunIn) {
    TempDir tmp;
    const std::string work = tmp / "work";
    const Workspace workspace{
        .repo_url = "r.git", .branch = "main", .working_dir = work, .repo_dir = work + "/r"};
    const auto lock = lock_workspace(workspace);
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(test_support::read_file(work + "/.tfrunner.lock"), std::to_string(getpid()) + "\n");
    platform::create_directories(work + "/r/.git");

    // A second run on the same directory (flock locks are per open file, so this process
    // stands in for another run) is refused.
    const auto refused = lock_workspace(workspace);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::kHeldElsewhere);
    EXPECT_EQ(refused.error().message,
              "Another tfrunner run (pid " + std::to_string(getpid()) +
                  ") is using the working directory " + work +
                  "; wait for it to end, or use another working directory");

    bool result = false;
    run_cleanup(work, result, lock->lock.get());
    EXPECT_TRUE(result);
    EXPECT_FALSE(platform::entry_exists(work));
    EXPECT_TRUE(lock_workspace(workspace).has_value());
}

}  // namespace
