// Runs one command the way the program does (interrupts blocked, the handler installed,
// SIGPIPE ignored) and prints how the run ended: "interrupted", or "exit N".
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/process/process.hpp"
#include "platform/signals/interrupt.hpp"

int main(int argc, char** argv) {
    platform::block_interrupts();
    signal(SIGPIPE, SIG_IGN);
    platform::install_interrupt_handler();
    try {
        const auto result = platform::run_command(std::vector<std::string>(argv + 1, argv + argc));
        std::printf("exit %d\n", result.exit_status);
    } catch (const platform::Interrupted&) {
        std::printf("interrupted\n");
    }
    return 0;
}
