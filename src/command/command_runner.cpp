/*
 * Passes each command straight on to platform::run_command behind the CommandRunner interface,
 * with one stateless runner, made on first use, shared by all callers.
 */
#include "command/command_runner.hpp"

namespace {

class RealCommandRunner final : public CommandRunner {
  public:
    platform::CommandResult run(const std::vector<std::string>& argv,
                                const platform::CommandOptions& options) override {
        return platform::run_command(argv, options);
    }
};

}  // namespace

CommandRunner& real_command_runner() {
    static RealCommandRunner runner;
    return runner;
}
