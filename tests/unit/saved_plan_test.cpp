/*
 * Follows a saved plan file from creation to removal in temporary folders. The constructor makes
 * an empty private file under .terraform, and the destructor removes it, whether the scope ends
 * normally or by an exception. Moving the object hands over that duty.
 */
#include "steps/saved_plan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/files/file_system.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::TempDir;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // Drops the file type bits but keeps setuid, setgid and sticky, so a stray one would fail the
    // comparison.
    return st.st_mode & 07777;
}

TEST(SavedPlanFile, PrivateFileInTerraformsDirectoryRemovedOnEveryWayOut) {
    TempDir folder;  // no .terraform yet: init leaves it out when nothing is installed
    std::string path;
    try {
        const SavedPlanFile plan(folder.path());
        // Copied out because `plan` is gone once the exception has been caught.
        path = plan.path();
        EXPECT_EQ(path, folder.path() + "/" + plan.in_folder());
        EXPECT_EQ(plan.in_folder().rfind(".terraform/tfrunner-", 0), 0u) << plan.in_folder();
        EXPECT_EQ(mode_of(path), 0600u);
        EXPECT_EQ(test_support::read_file(path), "");
        throw std::runtime_error("a step failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(platform::entry_exists(path));
    EXPECT_TRUE(platform::entry_exists(folder / ".terraform"));  // Terraform's own stays
}

TEST(SavedPlanFile, TwoAtOnceDifferAndAMovedFileIsRemovedOnceByItsNewOwner) {
    TempDir folder;
    std::optional<SavedPlanFile> owner;
    {
        SavedPlanFile first(folder.path());
        const SavedPlanFile second(folder.path());
        EXPECT_NE(first.path(), second.path());
        // `first` is destroyed at the end of this block and must then leave the file alone, as
        // `owner` now has it.
        owner.emplace(std::move(first));
    }
    EXPECT_TRUE(platform::entry_exists(owner->path()));
    const std::string path = owner->path();
    owner.reset();
    EXPECT_FALSE(platform::entry_exists(path));
}

TEST(SavedPlanFile, FolderWithoutRoomForItIsAnErrorNamingThePath) {
    TempDir folder;
    // A regular file in this place keeps the directory from being made.
    test_support::write_file(folder / ".terraform", "a file, not a directory");
    try {
        const SavedPlanFile plan(folder.path());
        FAIL() << "made " << plan.path();
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find(folder / ".terraform"), std::string::npos)
            << error.what();
    }
}

}  // namespace
