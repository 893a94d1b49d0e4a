/*
 * Checks the lifetime and privacy of saved plan files on a real file system. Each plan gets a
 * directory of its own below ".tfrunner-plans" in the run's directory, its name carrying the pid
 * of the process that made it. The owning object removes that directory when it is destroyed, and
 * moving the object hands this duty on. Directories left by processes that have ended are swept
 * separately, judged by the pid in their name.
 */
#include "steps/saved_plan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/files/file_system.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::TempDir;

// Uses lstat so that a symbolic link would be reported as a link and not as its target. On failure
// the zeroed result also fails the mode checks that follow.
struct stat lstat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The run's working directory, where plans live in ".tfrunner-plans".
class PlanPlaces {
  public:
    const TempDir& tmp() const { return tmp_; }
    std::string plans() const { return tmp_ / ".tfrunner-plans"; }
    SavedPlanFile plan() const { return SavedPlanFile::make(tmp_.path()).value(); }

  private:
    // The tests declare PlanPlaces before any plan, so plans are removed while the directory
    // around them still exists.
    TempDir tmp_;
};

TEST(SavedPlanFile, PrivateDirectoryOfItsOwnRemovedOnEveryWayOut) {
    PlanPlaces places;
    std::string path;
    std::string directory;
    try {
        // Lives inside the try block so that unwinding destroys it; path and directory are copied
        // outside to be checked afterwards.
        const SavedPlanFile plan = places.plan();
        path = plan.path();
        directory = plan.directory();
        EXPECT_EQ(directory.rfind(places.plans() + "/plan-" + std::to_string(getpid()) + "-", 0),
                  0u)
            << directory;
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so 040700
        // becomes 0700 and a stray special bit would fail.
        EXPECT_EQ(lstat_of(places.plans()).st_mode & 07777, 0700u);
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
        SavedPlanFile first = places.plan();
        const SavedPlanFile second = places.plan();
        EXPECT_NE(first.directory(), second.directory());
        // The moved-from object is destroyed at the closing brace; if it still owned the
        // directory, the plan would be gone at the next check.
        owner.emplace(std::move(first));
    }
    EXPECT_TRUE(platform::entry_exists(owner->path()));
    const std::string directory = owner->directory();
    owner.reset();
    EXPECT_FALSE(platform::entry_exists(directory));
}

TEST(SavedPlanFile, PlansOfRunsNoLongerAliveAreRemovedOthersKept) {
    PlanPlaces places;
    const SavedPlanFile ours = places.plan();
    // A pid no process has (beyond pid_max), one alive (our parent), a name of another kind.
    const std::string dead = places.plans() + "/plan-99999999-AbCdEf";
    const std::string alive = places.plans() + "/plan-" + std::to_string(getppid()) + "-AbCdEf";
    const std::string other = places.plans() + "/notes";
    // All three get the same mode and content, so nothing but the name can decide which is
    // removed.
    for (const std::string& dir : {dead, alive, other}) {
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
        test_support::write_file(dir + "/reviewed.tfplan", "secret");
    }
    remove_plans_of_ended_runs(places.tmp().path());
    EXPECT_FALSE(platform::entry_exists(dead));
    EXPECT_TRUE(platform::entry_exists(alive + "/reviewed.tfplan"));
    EXPECT_TRUE(platform::entry_exists(other + "/reviewed.tfplan"));
    EXPECT_TRUE(platform::entry_exists(ours.path()));
}

TEST(SavedPlanFile, APlansDirectoryOthersCouldEnterIsRefused) {
    PlanPlaces places;
    // Created beforehand with a mode that lets others in: make must refuse such a directory, not
    // use it.
    ASSERT_EQ(mkdir(places.plans().c_str(), 0755), 0);
    const Expected<SavedPlanFile> refused = SavedPlanFile::make(places.tmp().path());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::kNoDirectory);
    EXPECT_EQ(refused.error().message,
              "'" + places.plans() + "' is not a private directory of ours (mode 0700): " +
                  std::error_code(EPERM, std::generic_category()).message());
}

}  // namespace
