/*
 * Checks the text, the period and the label of a running step's heartbeat. The period follows an
 * environment variable, set afresh before each call here. The label comes from state kept per
 * thread, which a HeartbeatSubject sets up and gives back when it ends.
 */
#include "command/step_heartbeat.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

TEST(StepHeartbeat, RunningForShowsWholeMinutesOnceAMinuteHasPassed) {
    EXPECT_EQ(running_for_text(3s), "running for 3s");
    EXPECT_EQ(running_for_text(59s), "running for 59s");
    EXPECT_EQ(running_for_text(60s), "running for 1m");
    EXPECT_EQ(running_for_text(119s), "running for 1m");
    EXPECT_EQ(running_for_text(300s), "running for 5m");
    // 3725 s is 62 min 5 s: the seconds are dropped and minutes go on past 59, with no hours.
    EXPECT_EQ(running_for_text(3725s), "running for 62m");
}

TEST(StepHeartbeat, PeriodIsTheKnobWhenItIsAWholeNumberInRangeElseAMinute) {
    // The range is 1 to 3600; 0 and 3601 lie just outside it. A space in front or a letter behind
    // rejects the whole value.
    const struct {
        const char* knob;
        std::chrono::seconds period;
    } cases[] = {{nullptr, 60s}, {"1", 1s},   {"3600", 3600s}, {"0", 60s},  {"3601", 60s},
                 {"-5", 60s},    {"2x", 60s}, {"", 60s},       {" 5", 60s}, {"99999999999", 60s}};
    for (const auto& c : cases) {
        if (c.knob == nullptr) {
            unsetenv("TFRUNNER_HEARTBEAT_SECONDS");
        } else {
            setenv("TFRUNNER_HEARTBEAT_SECONDS", c.knob, 1);
        }
        EXPECT_EQ(heartbeat_period(), c.period) << (c.knob ? c.knob : "(unset)");
    }
    unsetenv("TFRUNNER_HEARTBEAT_SECONDS");
}

TEST(StepHeartbeat, LabelNamesTheFolderAndStepOfThisThreadOnly) {
    EXPECT_EQ(heartbeat_label(), "");
    {
        const HeartbeatSubject subject("apps/web");
        EXPECT_EQ(heartbeat_label(), "");  // no step yet
        set_heartbeat_step("apply");
        EXPECT_EQ(heartbeat_label(), "Folder apps/web: apply");
        std::string elsewhere = "unset";
        std::thread([&] { elsewhere = heartbeat_label(); }).join();
        EXPECT_EQ(elsewhere, "");
        {
            // A nested subject hides the outer one; its end brings back both folder and step.
            const HeartbeatSubject inner("a\x1b[31m");
            set_heartbeat_step("plan");
            EXPECT_EQ(heartbeat_label().find('\x1b'), std::string::npos);  // escaped
        }
        EXPECT_EQ(heartbeat_label(), "Folder apps/web: apply");
    }
    EXPECT_EQ(heartbeat_label(), "");
}
