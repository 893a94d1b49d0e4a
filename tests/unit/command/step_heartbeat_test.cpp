/*
 * Checks the texts, period and timing of the lines that report a step still running. The period
 * comes from an environment variable and the label from state that belongs to the calling thread.
 * The schedule works on time points handed to it, so no test here has to wait for a beat.
 */
#include "command/step_heartbeat.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

// Minutes are rounded down and do not turn into hours: 119 s is 1m, and 3725 s, which is 62
// minutes and 5 seconds, is 62m.
TEST(StepHeartbeat, RunningForShowsWholeMinutesOnceAMinuteHasPassed) {
    EXPECT_EQ(running_for_text(3s), "running for 3s");
    EXPECT_EQ(running_for_text(59s), "running for 59s");
    EXPECT_EQ(running_for_text(60s), "running for 1m");
    EXPECT_EQ(running_for_text(119s), "running for 1m");
    EXPECT_EQ(running_for_text(300s), "running for 5m");
    EXPECT_EQ(running_for_text(3725s), "running for 62m");
}

// The range is 1 to 3600 with both ends included; 0 and 3601 sit just outside. A plain strtol
// would accept " 5" and read "2x" as 2, so the whole text has to be checked.
TEST(StepHeartbeat, PeriodIsTheKnobWhenItIsAWholeNumberInRangeElseAMinute) {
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
    // Otherwise the last knob would stay set for later tests in this process.
    unsetenv("TFRUNNER_HEARTBEAT_SECONDS");
}

TEST(StepHeartbeat, LabelNamesTheFolderAndStepOfThisThreadOnly) {
    EXPECT_EQ(heartbeat_label(), "");
    {
        const HeartbeatSubject subject("apps/web");
        EXPECT_EQ(heartbeat_label(), "");  // no step yet
        set_heartbeat_step("apply");
        EXPECT_EQ(heartbeat_label(), "Folder apps/web: apply");
        // Starts as a non-empty word so that an empty result proves the other thread set it.
        std::string elsewhere = "unset";
        std::thread([&] { elsewhere = heartbeat_label(); }).join();
        EXPECT_EQ(elsewhere, "");
        {
            // Subjects nest: leaving this scope has to bring back both the outer folder and its
            // step.
            const HeartbeatSubject inner("a\x1b[31m");
            set_heartbeat_step("plan");
            EXPECT_EQ(heartbeat_label().find('\x1b'), std::string::npos);  // escaped
        }
        EXPECT_EQ(heartbeat_label(), "Folder apps/web: apply");
    }
    EXPECT_EQ(heartbeat_label(), "");
}

TEST(HeartbeatSchedule, BeatsEachStepEveryPeriodFromItsOwnStartUntilItEnds) {
    const HeartbeatSchedule::TimePoint t0{};
    HeartbeatSchedule schedule;
    EXPECT_EQ(schedule.next_due(), std::nullopt);
    schedule.add(1, "Folder a: apply", 60s, t0);
    // This step starts 30 s later, so its beats fall at 40, 50 and 60 s, the last together with
    // the first step's.
    schedule.add(2, "Folder b: plan", 10s, t0 + 30s);
    EXPECT_EQ(schedule.next_due(), t0 + 40s);
    EXPECT_EQ(schedule.take_due(t0 + 39s), std::vector<std::string>{});
    EXPECT_EQ(schedule.take_due(t0 + 40s),
              std::vector<std::string>{"Folder b: plan running for 10s"});
    EXPECT_EQ(schedule.next_due(), t0 + 50s);
    EXPECT_EQ(schedule.take_due(t0 + 50s),
              std::vector<std::string>{"Folder b: plan running for 20s"});
    // Both due at once: in the order the steps began.
    EXPECT_EQ(schedule.take_due(t0 + 60s),
              (std::vector<std::string>{"Folder a: apply running for 1m",
                                        "Folder b: plan running for 30s"}));
    schedule.remove(2);
    // Only step 1 is left; it beat at 60 s, so 120 s is next.
    EXPECT_EQ(schedule.next_due(), t0 + 120s);
    schedule.remove(1);
    EXPECT_EQ(schedule.next_due(), std::nullopt);
    EXPECT_EQ(schedule.take_due(t0 + 1h), std::vector<std::string>{});
}

TEST(HeartbeatSchedule, ALateWakeUpKeepsTheBeatsOnTheStepsStart) {
    const HeartbeatSchedule::TimePoint t0{};
    HeartbeatSchedule schedule;
    schedule.add(7, "Folder a: apply", 60s, t0);
    // The thread woke 25 s late: the line says how long the step has really run, and the next
    // beat is still due two periods after the start, not a period after the wake-up.
    EXPECT_EQ(schedule.take_due(t0 + 85s),
              std::vector<std::string>{"Folder a: apply running for 1m"});
    EXPECT_EQ(schedule.next_due(), t0 + 120s);
}
