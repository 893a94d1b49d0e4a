/*
 * Checks the two written forms of an elapsed time against one shared case type, so each row pins
 * both forms for the same value. Below a minute they differ in decimals and unit; from 60 seconds
 * on they read the same. Two instantiations feed the same test body: everyday values, then values
 * right at the thresholds.
 */
#include "text/time_text.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct TimeCase {
    double elapsed;
    const char* ticker;
    const char* completion;
};

class TimeTextTable : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeTextTable, BothForms) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(ticker_time_text(c.elapsed), c.ticker) << "elapsed " << c.elapsed;
    EXPECT_EQ(completion_time_text(c.elapsed), c.completion) << "elapsed " << c.elapsed;
}

constexpr double kMinute = 60;
constexpr double kHour = 3600;

// Rounding happens only in the formatting: 59.96 reads 60.0s with one decimal but 59.96 with two,
// while 59.996 rounds up in both. From an hour on the seconds drop out, and hours never turn into
// days: 90090 seconds is 25h 1m.
INSTANTIATE_TEST_SUITE_P(OperatorTable, TimeTextTable,
                         testing::Values(TimeCase{0.04, "0.0s", "0.04 seconds"},
                                         TimeCase{9.96, "10.0s", "9.96 seconds"},
                                         TimeCase{59.96, "60.0s", "59.96 seconds"},
                                         TimeCase{59.996, "60.0s", "60.00 seconds"},
                                         TimeCase{60, "1m 0s", "1m 0s"},
                                         TimeCase{125.7, "2m 5s", "2m 5s"},
                                         TimeCase{59 * kMinute + 59.9, "59m 59s", "59m 59s"},
                                         TimeCase{kHour, "1h 0m", "1h 0m"},
                                         TimeCase{kHour + 2 * kMinute + 5, "1h 2m", "1h 2m"},
                                         TimeCase{25 * kHour + kMinute + 30, "25h 1m", "25h 1m"}));

// The thresholds are strict and tested on the unformatted value: the largest value below
// each one still takes the lower form, and values are cut, never rounded, above a minute.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, TimeTextTable,
    testing::Values(TimeCase{0, "0.0s", "0.00 seconds"},
                    TimeCase{std::nextafter(60.0, 0.0), "60.0s", "60.00 seconds"},
                    TimeCase{60.999, "1m 0s", "1m 0s"}, TimeCase{119.99, "1m 59s", "1m 59s"},
                    TimeCase{std::nextafter(kHour, 0.0), "59m 59s", "59m 59s"},
                    TimeCase{kHour + 59 * kMinute + 59.99, "1h 59m", "1h 59m"},
                    TimeCase{1000 * kHour, "1000h 0m", "1000h 0m"}));

// NaN compares false with every number, so a check for elapsed < 0 alone would let it through to
// the formatting.
TEST(TimeText, NegativeOrUndefinedElapsedReadsAsZero) {
    EXPECT_EQ(ticker_time_text(-0.01), "0.0s");
    EXPECT_EQ(completion_time_text(-5), "0.00 seconds");
    EXPECT_EQ(completion_time_text(std::nan("")), "0.00 seconds");
}

}  // namespace
