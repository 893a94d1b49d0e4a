#include "platform/signals/side_by_side.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// Every index once, whatever the threads; none asked for, none run.
TEST(SideBySide, CallsEachIndexOnce) {
    for (const unsigned threads : {0U, 1U, 3U, 16U}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
            std::vector<std::atomic<int>> calls(count);
            platform::side_by_side(count, threads, [&](std::size_t i) { ++calls[i]; });
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(calls[i], 1) << i << " of " << count << " on " << threads;
        }
    }
}

// A call's failure reaches the caller once every thread has ended, and no call starts after
// it on the thread that saw it.
TEST(SideBySide, FailureReachesTheCallerAfterEveryThreadEnded) {
    for (const unsigned threads : {1U, 4U}) {
        std::atomic<int> running{0};
        std::atomic<int> started{0};
        const auto each = [&](std::size_t i) {
            ++running;
            ++started;
            --running;
            if (i == 3) throw std::runtime_error("unreadable");
        };
        EXPECT_THROW(platform::side_by_side(1000, threads, each), std::runtime_error);
        EXPECT_EQ(running, 0);
        if (threads == 1) {
            EXPECT_EQ(started, 4);
        }
    }
}

}  // namespace
