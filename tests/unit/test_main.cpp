// The unit tests run under the same signal set-up as the program: the interrupts blocked
// before any thread exists (each test's threads inherit that), SIGPIPE ignored.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/signals/interrupt.hpp"

int main(int argc, char** argv) {
    platform::block_interrupts();
    signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
