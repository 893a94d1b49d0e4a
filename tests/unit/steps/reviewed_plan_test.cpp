// A plan shown for review is never cut: one that does not fit the free space's share is not
// shown in part, not asked about, and nothing is applied.
#include "steps/reviewed_plan.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>

#include "support/scripted_terraform.hpp"
#include "support/step_fixture.hpp"

namespace {

using namespace step_test;

// The free space that bounds what is kept is that of a real file system, and Terraform's output
// reaches it through the process layer's files: this fixture runs the fake terraform on PATH.
class ReviewedPlanOnASmallFileSystem : public FakeTerraformTest {
  protected:
    void SetUp() override {
        FakeTerraformTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: mounting a tmpfs needs root";
        spool_ = scratch_ / "spool";
        fs::create_directories(spool_);
        if (mount("tmpfs", spool_.c_str(), "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "SKIPPED: this machine allows no tmpfs mount";
        mounted_ = true;
        terraform_.output.directory = spool_;
        terraform_.run_directory = scratch_.path();
    }
    void TearDown() override {
        if (mounted_) umount2(spool_.c_str(), MNT_DETACH);
        FakeTerraformTest::TearDown();
    }

    // A plan of `lines` lines of 100 bytes, then its summary.
    void plan_prints(int lines) {
        const std::string file = scratch_ / "plan.txt";
        std::ofstream out(file);
        for (int i = 0; i < lines; ++i) out << std::string(99, 'x') << '\n';
        out << "Plan: 1 to add, 0 to change, 0 to destroy.\n";
        env_.set("FAKE_TF_STDOUT_FILE", file);
        env_.set("FAKE_TF_EXIT", "2");
        env_.set("FAKE_TF_SAVED_PLAN", "a saved plan");
    }

    std::string spool_;
    bool mounted_ = false;
    TerraformSettings terraform_;
};

TEST_F(ReviewedPlanOnASmallFileSystem, APlanTooLargeToShowWholeIsRefusedNotCut) {
    plan_prints(30000);  // 3 MB, a quarter of 2 MiB is 512 KiB
    bool file_kept = true;
    const StepOutput step = capture([&] {
        const ReviewedPlan plan = run_saved_plan(terraform_, folder_, std::nullopt, false, true);
        file_kept = plan.file.has_value();
        return plan.verdict == ReviewedPlan::Verdict::kChanges;
    });
    EXPECT_FALSE(step.result);
    EXPECT_FALSE(file_kept) << "nothing is left to apply";
    ASSERT_FALSE(step.log.empty());
    EXPECT_EQ(step.log.back().rfind("ERROR - The plan of " + folder_ +
                                        " is too large to be shown whole for review: Terraform's "
                                        "output is kept to a quarter of the free space on the "
                                        "file system of " +
                                        spool_,
                                    0),
              0u)
        << step.log.back();
    EXPECT_NE(step.log.back().find("; nothing is applied."), std::string::npos);
    EXPECT_EQ(step.out.find("xxxx"), std::string::npos) << "no part of the plan is shown";

    plan_prints(1000);  // 100 kB: shown whole, as Terraform wrote it
    const StepOutput small = capture([&] {
        return run_saved_plan(terraform_, folder_, std::nullopt, false, true).verdict ==
               ReviewedPlan::Verdict::kChanges;
    });
    EXPECT_TRUE(small.result);
    EXPECT_EQ(small.out.find("left out"), std::string::npos);
    EXPECT_NE(small.out.find("Plan: 1 to add"), std::string::npos);
}

// Each run's plan lives in that run's own directory, whatever an earlier run in the same
// process was told: one whose plans directory others could enter never runs Terraform, and
// the next, with a directory of its own, saves its plan there.
class ReviewedPlans : public ScriptedTerraformTest {};

TEST_F(ReviewedPlans, APlanIsSavedInItsOwnRunsDirectoryOrNotAtAll) {
    out_ = "Plan: 1 to add, 0 to change, 0 to destroy.\n";
    exit_ = 2;
    saved_plan_ = "a saved plan";
    const TerraformSettings open_to_others{.run_directory = scratch_ / "open"};
    const TerraformSettings private_run{.run_directory = scratch_ / "private"};
    fs::create_directories(scratch_ / "open/.tfrunner-plans");
    fs::permissions(scratch_ / "open/.tfrunner-plans", fs::perms(0755));
    fs::create_directories(scratch_ / "private");

    std::optional<ReviewedPlan> refused;
    const StepOutput first = capture([&] {
        refused.emplace(
            run_saved_plan(open_to_others, folder_, std::nullopt, false, true, {}, seams()));
        return refused->outcome.succeeded;
    });
    EXPECT_FALSE(first.result);
    EXPECT_FALSE(terraform_ran());
    EXPECT_FALSE(refused->file.has_value());
    EXPECT_EQ(refused->verdict, ReviewedPlan::Verdict::kFailed);
    ASSERT_FALSE(first.log.empty());
    EXPECT_EQ(first.log.back(),
              "ERROR - Error running terraform plan: '" + scratch_ / "open/.tfrunner-plans" +
                  "' is not a private directory of ours (mode 0700): " + std::strerror(EPERM));

    std::optional<ReviewedPlan> saved;
    const StepOutput second = capture([&] {
        saved.emplace(run_saved_plan(private_run, folder_, std::nullopt, false, true, {}, seams()));
        return saved->verdict == ReviewedPlan::Verdict::kChanges;
    });
    EXPECT_TRUE(second.result) << testing::PrintToString(second.log);
    ASSERT_TRUE(saved->file.has_value());
    EXPECT_EQ(saved->file->directory().rfind(scratch_ / "private/.tfrunner-plans/plan-", 0), 0u)
        << saved->file->directory();
    EXPECT_TRUE(saved->file->written());
}

}  // namespace
