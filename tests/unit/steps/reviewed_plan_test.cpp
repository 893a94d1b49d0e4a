// A plan shown for review is never cut: one that does not fit the free space's share is not
// shown in part, not asked about, and nothing is applied.
#include "steps/reviewed_plan.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "steps/output_settings.hpp"
#include "steps/run_directory.hpp"
#include "support/step_fixture.hpp"

namespace {

using namespace step_test;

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
        set_output_settings({.limit = OutputSettings::kDefaultLimit, .directory = spool_});
        set_run_directory(scratch_.path());
    }
    void TearDown() override {
        set_output_settings({});
        set_run_directory(".");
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
};

TEST_F(ReviewedPlanOnASmallFileSystem, APlanTooLargeToShowWholeIsRefusedNotCut) {
    plan_prints(30000);  // 3 MB, a quarter of 2 MiB is 512 KiB
    bool file_kept = true;
    const StepOutput step = capture([&] {
        const ReviewedPlan plan = run_saved_plan(folder_, std::nullopt, false, true);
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
        return run_saved_plan(folder_, std::nullopt, false, true).verdict ==
               ReviewedPlan::Verdict::kChanges;
    });
    EXPECT_TRUE(small.result);
    EXPECT_EQ(small.out.find("left out"), std::string::npos);
    EXPECT_NE(small.out.find("Plan: 1 to add"), std::string::npos);
}

}  // namespace
