// One folder's steps and the record they leave, plain and reviewed alike.

#include "flow/folder_run.hpp"

#include <gtest/gtest.h>

#include "platform/files/file_system.hpp"
#include "support/fake_programs.hpp"
#include "support/files.hpp"
#include "support/log_text.hpp"
#include "support/scoped_env.hpp"
#include "support/stdio_redirect.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::ScopedEnv;

struct ApplyCase {
    const char* label;
    bool reviewed;
    bool dns_fails;
};

class ApplyThenRegister : public testing::TestWithParam<ApplyCase> {
  protected:
    void SetUp() override {
        platform::create_directories(tmp / "rec/dns");
        platform::create_directories(tmp / "repo/app");
        test_support::write_file(tmp / "repo/app/main.tf", "");
    }

    test_support::TempDir tmp;
    test_support::FakeProgramsOnPath fakes{tmp / "fakebin", {"terraform"}};
    // Nothing records Terraform's calls: the fake would read standard input, the operator's.
    ScopedEnv no_call_record{"FAKE_TF_RECORD", std::nullopt};
    ScopedEnv hostrig{"HOSTRIG_PATH", test_support::kFakeBin + "/hostrig"};
    ScopedEnv hostrig_dir{"FAKE_HOSTRIG_DIR", tmp / "rec/dns"};
    // A plan with one change, saved whole when asked for: the reviewed run asks, and "yes" is
    // typed.
    ScopedEnv plan_line{"FAKE_TF_STDOUT", "Plan: 1 to add, 0 to change, 0 to destroy.\n"};
    ScopedEnv saved{"FAKE_TF_SAVED_PLAN", "a saved plan"};
    ScopedEnv changes{"FAKE_TF_EXIT_plan", GetParam().reviewed ? "2" : "0"};
};

// The DNS tool follows every apply, reviewed or not, and its failure is the folder's failure
// at "dns" in both.
TEST_P(ApplyThenRegister, TheSameSequenceAndRecordWithOrWithoutReview) {
    const ApplyCase& c = GetParam();
    ScopedEnv dns_status{"FAKE_HOSTRIG_STATUS", c.dns_fails ? "5" : "0"};
    test_support::ScriptedStdin answer("yes\n");
    FolderRecord record;
    FolderContext context(record);
    const TerraformFolder folder{tmp / "repo/app", "app", {"main.tf"}};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const FolderEnd end =
        run_folder(folder, context, {.action = Action::kApply, .confirm = c.reviewed});
    const std::vector<std::string> log =
        test_support::log_lines(testing::internal::GetCapturedStderr());
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(end, FolderEnd::kContinue);
    EXPECT_EQ(test_support::read_lines(tmp / "rec/dns/calls").size(), 1u);
    EXPECT_EQ(record.dns_exit_status, c.dns_fails ? 5 : 0);
    EXPECT_EQ(record.result, c.dns_fails ? FolderResult::kFailed : FolderResult::kSucceeded);
    EXPECT_EQ(record.failed_step, c.dns_fails ? std::optional<std::string>("dns") : std::nullopt);
    EXPECT_NE(std::find(log.begin(), log.end(), "INFO - Adding entries into DNS"), log.end());
}

INSTANTIATE_TEST_SUITE_P(Applies, ApplyThenRegister,
                         testing::Values(ApplyCase{"plain_dns_succeeds", false, false},
                                         ApplyCase{"plain_dns_fails", false, true},
                                         ApplyCase{"reviewed_dns_succeeds", true, false},
                                         ApplyCase{"reviewed_dns_fails", true, true}),
                         [](const testing::TestParamInfo<ApplyCase>& param_info) {
                             return std::string(param_info.param.label);
                         });

// Over every action and review setting: only an apply or a destroy changes anything, a
// --review run that changes nothing saves each plan for its digest (given a key), and
// --confirm otherwise asks about a saved plan.
TEST(FolderCourse, OnlyAnApplyOrADestroyChangesAndEachReviewSavesItsPlan) {
    for (const Action action : {Action::kNone, Action::kApply, Action::kDestroy, Action::kPlanOnly})
        for (const bool confirm : {false, true})
            for (const bool review : {false, true})
                for (const bool keyed : {false, true}) {
                    RunSettings settings{.action = action, .confirm = confirm, .review = review};
                    if (keyed) settings.digest_key = changes::DigestKey::from_bytes("k");
                    const FolderCourse course = folder_course(settings);
                    const bool changing = action == Action::kApply || action == Action::kDestroy;
                    const FolderCourse::Plan plan =
                        review && keyed && !changing ? FolderCourse::Plan::kSavedForDigest
                        : confirm                    ? FolderCourse::Plan::kSavedForQuestion
                                                     : FolderCourse::Plan::kShown;
                    SCOPED_TRACE(testing::Message() << action_word(action) << " confirm=" << confirm
                                                    << " review=" << review << " key=" << keyed);
                    EXPECT_EQ(course.changes, changing);
                    EXPECT_EQ(course.destroy, action == Action::kDestroy);
                    EXPECT_EQ(course.plan_only, action == Action::kPlanOnly);
                    EXPECT_EQ(course.plan, plan);
                }
}

}  // namespace
