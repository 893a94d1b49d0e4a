#include "steps/saved_plan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

#include "platform/files/file_system.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

struct stat lstat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The places tried, in turn: $XDG_RUNTIME_DIR, $TMPDIR, /tmp.
class PlanPlaces {
  public:
    PlanPlaces() {
        env_.unset("XDG_RUNTIME_DIR");
        env_.set("TMPDIR", tmp_.path());
    }
    ScopedEnv& env() { return env_; }
    const TempDir& tmp() const { return tmp_; }

  private:
    TempDir tmp_;
    ScopedEnv env_;
};

TEST(SavedPlanFile, PrivateDirectoryOfItsOwnRemovedOnEveryWayOut) {
    PlanPlaces places;
    std::string path;
    std::string directory;
    try {
        const SavedPlanFile plan;
        path = plan.path();
        directory = plan.directory();
        EXPECT_EQ(directory.rfind(places.tmp() / "tfrunner-plan-", 0), 0u) << directory;
        EXPECT_EQ(path, directory + "/reviewed.tfplan");
        const struct stat dir = lstat_of(directory);
        EXPECT_TRUE(S_ISDIR(dir.st_mode));
        EXPECT_EQ(dir.st_mode & 07777, 0700u);
        EXPECT_EQ(dir.st_uid, geteuid());
        EXPECT_EQ(lstat_of(path).st_mode & 07777, 0600u);
        EXPECT_FALSE(plan.written()) << "empty until Terraform writes it";
        test_support::write_file(path, "a plan");
        EXPECT_TRUE(plan.written());
        throw std::runtime_error("a step failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(platform::entry_exists(path));
    EXPECT_FALSE(platform::entry_exists(directory));
}

TEST(SavedPlanFile, TwoAtOnceDifferAndAMovedOneIsRemovedOnceByItsNewOwner) {
    PlanPlaces places;
    std::optional<SavedPlanFile> owner;
    {
        SavedPlanFile first;
        const SavedPlanFile second;
        EXPECT_NE(first.directory(), second.directory());
        owner.emplace(std::move(first));
    }
    EXPECT_TRUE(platform::entry_exists(owner->path()));
    const std::string directory = owner->directory();
    owner.reset();
    EXPECT_FALSE(platform::entry_exists(directory));
}

TEST(SavedPlanFile, PlacesOthersCouldWriteInOrThatAreRelativeArePassedOver) {
    PlanPlaces places;
    TempDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);  // writable by all, not sticky
    TempDir sticky;
    ASSERT_EQ(chmod(sticky.path().c_str(), 01777), 0);
    struct Case {
        std::string xdg_runtime_dir;
        std::string expected_base;
    };
    for (const Case& c :
         {Case{shared.path(), places.tmp().path()}, Case{"relative/dir", places.tmp().path()},
          Case{places.tmp() / "missing", places.tmp().path()},
          Case{sticky.path(), sticky.path()}}) {
        places.env().set("XDG_RUNTIME_DIR", c.xdg_runtime_dir);
        const SavedPlanFile plan;
        EXPECT_EQ(plan.directory().rfind(c.expected_base + "/tfrunner-plan-", 0), 0u)
            << c.xdg_runtime_dir << " -> " << plan.directory();
    }
}

}  // namespace
