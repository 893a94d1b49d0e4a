#include "steps/progress_ticker.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "platform/terminal/console.hpp"
#include "steps/apply_destroy.hpp"
#include "support/fake_clock.hpp"
#include "support/stdio_redirect.hpp"
#include "support/step_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits (bounded) for a detached body to finish, so that no test leaves a thread behind.
void wait_for(const std::atomic<bool>& flag) {
    for (int i = 0; i < 500 && !flag.load(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(flag.load()) << "the ticker body did not end";
}

// Stopped before it began: nothing written, and no pause taken.
TEST(ProgressLine, NothingIsWrittenOnceStopped) {
    progress::StopSignal stop;
    stop.set();
    const test_support::FakeClock clock;
    testing::internal::CaptureStdout();
    print_progress(clock.now_seconds(), "apply", stop, clock);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(clock.pauses_taken(), 0);
}

// The line at once, then after each second's pause, each over the last: carriage return, the
// upper-case word and the time since the start, no padding, no line break. The clock counts
// from where the step started, not from the first line (here 0.4 s later).
TEST(ProgressLine, WritesAtOnceThenAfterEverySecondUntilStopped) {
    test_support::FakeClock clock(3);
    const double start = clock.now_seconds();
    clock.advance(0.4);
    progress::StopSignal stop;
    const test_support::CapturedFd out(STDOUT_FILENO);
    {
        progress::TickerThread ticker([start, &clock](const progress::StopSignal& stop_event) {
            print_progress(start, "apply", stop_event, clock);
        });
        // Three pauses pass at once; the fourth waits for the stop.
        while (clock.pauses_taken() < 4) std::this_thread::yield();
        EXPECT_TRUE(ticker.stop()) << "the pause ends with the signal: joined";
        platform::write_out("|stopped|");
    }
    EXPECT_EQ(out.text(),
              "\rAPPLY in progress... 0.4s\rAPPLY in progress... 1.4s"
              "\rAPPLY in progress... 2.4s\rAPPLY in progress... 3.4s|stopped|");
}

// Once stop() has returned, no guarded write can happen, even from a thread that was left
// running because it did not end within the bound.
TEST(TickerThread, NoWriteAfterStopEvenWhenDetached) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto writes = std::make_shared<std::atomic<int>>(0);
    testing::internal::CaptureStdout();
    {
        progress::TickerThread ticker([done, writes](const progress::StopSignal& stop) {
            while (stop.write_unless_set([&] {
                platform::write_out(".");
                ++*writes;
            })) {
            }
            std::this_thread::sleep_for(300ms);  // outlives the bound below
            done->store(true);
        });
        while (writes->load() < 100) std::this_thread::yield();
        EXPECT_FALSE(ticker.stop(0ms)) << "not finished within the bound: detached";
        platform::write_out("|stopped|");
    }
    wait_for(*done);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GE(out.size(), 9u);
    EXPECT_EQ(out.substr(out.size() - 9), "|stopped|");
    EXPECT_EQ(out.find_first_not_of('.'), out.size() - 9);
}

TEST(TickerThread, BoundedWaitDetachesASlowBodyWithoutEndingTheProcess) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    progress::TickerThread ticker([release, done](const progress::StopSignal&) {
        while (!release->load()) std::this_thread::sleep_for(10ms);  // ignores the signal
        done->store(true);
    });
    EXPECT_FALSE(ticker.stop(200ms)) << "not finished within the bound: detached";
    EXPECT_FALSE(done->load()) << "the body was still running";
    EXPECT_FALSE(ticker.stop()) << "a second stop does nothing";
    release->store(true);
    wait_for(*done);
}

TEST(TickerThread, ABodyThatThrowsIsJoinedNotFatal) {
    progress::TickerThread ticker(
        [](const progress::StopSignal&) { throw std::runtime_error("no terminal"); });
    EXPECT_TRUE(ticker.stop());
}

TEST(TickerThread, RunsWithTheInterruptsBlockedAndLeavesTheCallersMaskAlone) {
    // The caller's mask for this test: SIGUSR1 blocked, the interrupts not.
    sigset_t caller;
    sigemptyset(&caller);
    sigaddset(&caller, SIGUSR1);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &caller, &before);
    std::atomic<bool> blocked_in_ticker{false};
    progress::TickerThread ticker([&](const progress::StopSignal&) {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        blocked_in_ticker = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
                            sigismember(&mask, SIGHUP) == 1;
    });
    ASSERT_TRUE(ticker.stop());
    EXPECT_TRUE(blocked_in_ticker.load());
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, &before, &mask);
    EXPECT_EQ(sigismember(&mask, SIGUSR1), 1);
    EXPECT_EQ(sigismember(&mask, SIGINT), 0) << "the caller's mask was changed";
}

}  // namespace
