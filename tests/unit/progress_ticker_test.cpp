#include "progress_ticker.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "platform/console.hpp"
#include "runner.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits (bounded) for a detached body to finish, so that no test leaves a thread behind.
void wait_for(const std::atomic<bool>& flag) {
    for (int i = 0; i < 500 && !flag.load(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(flag.load()) << "the ticker body did not end";
}

TEST(ProgressLine, NothingIsWrittenOnceStopped) {
    progress::StopSignal stop;
    stop.set();
    testing::internal::CaptureStdout();
    const auto begin = Clock::now();
    TerraformRunner::_print_progress(progress::now_seconds(), "apply", stop);
    EXPECT_LT(Clock::now() - begin, 500ms);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The line at once, then once a second, each over the last: carriage return, the upper-case
// word and the ticker time, no padding, no line break.
TEST(ProgressLine, WritesAtOnceThenEverySecondUntilStopped) {
    testing::internal::CaptureStdout();
    const double start = progress::now_seconds();
    bool joined = false;
    {
        progress::TickerThread ticker([start](const progress::StopSignal& stop) {
            TerraformRunner::_print_progress(start, "apply", stop);
        });
        std::this_thread::sleep_for(2500ms);
        const auto stop_begin = Clock::now();
        joined = ticker.stop();
        EXPECT_LE(Clock::now() - stop_begin, 1100ms) << "the wait is bounded by a second";
        platform::write_out("|stopped|");
        std::this_thread::sleep_for(1200ms);  // a ticker still alive would write again by now
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(joined);
    const std::regex line(R"(^\rAPPLY in progress\.\.\. 0\.0s\rAPPLY in progress\.\.\. 1\.\ds)"
                          R"(\rAPPLY in progress\.\.\. 2\.\ds\|stopped\|$)");
    EXPECT_TRUE(std::regex_match(out, line)) << testing::PrintToString(out);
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
    auto done = std::make_shared<std::atomic<bool>>(false);
    progress::TickerThread ticker([done](const progress::StopSignal&) {
        std::this_thread::sleep_for(1500ms);  // ignores the signal for a while
        done->store(true);
    });
    const auto begin = Clock::now();
    EXPECT_FALSE(ticker.stop(200ms));
    const auto waited = Clock::now() - begin;
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 700ms);
    EXPECT_FALSE(ticker.stop()) << "a second stop does nothing";
    wait_for(*done);
}

TEST(TickerThread, ABodyThatThrowsIsJoinedNotFatal) {
    progress::TickerThread ticker(
        [](const progress::StopSignal&) { throw std::runtime_error("no terminal"); });
    EXPECT_TRUE(ticker.stop());
}

TEST(TickerThread, RunsWithSigintBlockedAndLeavesTheCallersMaskAlone) {
    std::atomic<bool> blocked_in_ticker{false};
    progress::TickerThread ticker([&](const progress::StopSignal&) {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        blocked_in_ticker = sigismember(&mask, SIGINT) == 1;
    });
    ASSERT_TRUE(ticker.stop());
    EXPECT_TRUE(blocked_in_ticker.load());
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGINT), 0);
}

}  // namespace
