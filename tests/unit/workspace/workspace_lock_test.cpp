/*
 * Exercises lock_workspace on real paths under a temporary directory: a lock gained, a reading run
 * meeting a held lock, and a directory that cannot be made. Stderr is captured around the calls
 * whose logging, or silence, is part of the expected result.
 */
#include "workspace/workspace_lock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/files/file_system.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::TempDir;

Workspace workspace_in(const std::string& working_dir) {
    return {.repo_url = "r.git",
            .branch = "main",
            .working_dir = working_dir,
            .repo_dir = working_dir + "/r"};
}

// Another run's lock refusing a run is in workspace_cleanup_test (with the lock file last).
TEST(WorkspaceLock, CreatesTheMissingDirectoryAndLetsAReadingRunIn) {
    TempDir tmp;
    // Several levels are missing here, so the lock file can appear only if parent directories are
    // created too.
    const Workspace workspace = workspace_in(tmp / "a/b/work");
    const auto first = lock_workspace(workspace);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->lock != nullptr);
    EXPECT_FALSE(first->held_elsewhere);
    EXPECT_TRUE(platform::entry_exists(workspace.working_dir + "/.tfrunner.lock"));

    // A run that only reads the clone goes on, told that another run holds it.
    testing::internal::CaptureStderr();
    // `first` is still in scope and owns the lock, so this second call from the same process finds
    // it held.
    const auto reading = lock_workspace(workspace, LockMode::kReadingWhenHeld);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reading.has_value());
    EXPECT_TRUE(reading->held_elsewhere);
    EXPECT_TRUE(reading->lock == nullptr);
    EXPECT_NE(logged.find("listing the clone as it is"), std::string::npos) << logged;
}

TEST(WorkspaceLock, ADirectoryThatCannotBeCreatedIsAnErrorNamingItAndWhy) {
    TempDir tmp;
    test_support::write_file(tmp / "file", "");
    // A regular file as parent makes creation fail whatever the user's permissions, even for root.
    const std::string below_a_file = tmp / "file/work";
    testing::internal::CaptureStderr();
    const auto locked = lock_workspace(workspace_in(below_a_file));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the caller reports it
    // Stops the test here on success, since error() may be read only when no value is held.
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error().kind, ErrorKind::kNoDirectory);
    EXPECT_EQ(locked.error().message,
              "cannot create directory '" + below_a_file + "': Not a directory");
}

}  // namespace
