#include "ui/menu_answer.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct AnswerCase {
    const char* answer;
    MenuAnswer::Kind kind;
    std::size_t choice;
};

class NumberedMenuAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(NumberedMenuAnswer, MeansWhatTheOperatorTyped) {
    const MenuAnswer meaning = read_menu_answer(GetParam().answer, 3);
    EXPECT_EQ(meaning.kind, GetParam().kind) << '"' << GetParam().answer << '"';
    if (meaning.kind == MenuAnswer::Kind::kChoice) {
        EXPECT_EQ(meaning.choice, GetParam().choice);
    }
}

using K = MenuAnswer::Kind;
INSTANTIATE_TEST_SUITE_P(
    Answers, NumberedMenuAnswer,
    testing::Values(AnswerCase{" 2 ", K::kChoice, 1}, AnswerCase{"01", K::kChoice, 0},
                    AnswerCase{"3", K::kChoice, 2}, AnswerCase{"\t1\r", K::kChoice, 0},
                    AnswerCase{"0", K::kLeave, 0}, AnswerCase{" 0 ", K::kLeave, 0},
                    AnswerCase{"00", K::kOutOfRange, 0}, AnswerCase{"4", K::kOutOfRange, 0},
                    AnswerCase{"999999999999999999999999999999", K::kOutOfRange, 0},
                    AnswerCase{"-1", K::kNotANumber, 0}, AnswerCase{"", K::kNotANumber, 0},
                    AnswerCase{"   ", K::kNotANumber, 0}, AnswerCase{"2a", K::kNotANumber, 0},
                    AnswerCase{"1 2", K::kNotANumber, 0}, AnswerCase{"+1", K::kNotANumber, 0},
                    AnswerCase{"٣", K::kNotANumber, 0}));

TEST(NumberedMenuAnswer, LargestCountsNeverWrapAround) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(read_menu_answer("58446744073709551615", kMax).kind, K::kOutOfRange);
    EXPECT_EQ(read_menu_answer("18446744073709551616", kMax).kind, K::kOutOfRange);
    const MenuAnswer last = read_menu_answer("18446744073709551615", kMax);
    EXPECT_EQ(last.kind, K::kChoice);
    EXPECT_EQ(last.choice, kMax - 1);
    EXPECT_EQ(read_menu_answer("1000", 999).kind, K::kOutOfRange);
    EXPECT_EQ(read_menu_answer("999", 999).choice, 998u);
}

}  // namespace
