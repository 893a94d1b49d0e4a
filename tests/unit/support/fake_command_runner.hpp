#pragma once

#include <functional>
#include <string>
#include <vector>

#include "command/command_runner.hpp"

namespace test_support {

// Commands that a test scripts: each call records the argument vector and its options and
// answers what `script` makes of them (a result, or a failure thrown as run_command throws
// it). No process starts.
class FakeCommandRunner final : public CommandRunner {
  public:
    using Script = std::function<platform::CommandResult(const std::vector<std::string>&,
                                                         const platform::CommandOptions&)>;
    explicit FakeCommandRunner(Script script) : script_(std::move(script)) {}

    platform::CommandResult run(const std::vector<std::string>& argv,
                                const platform::CommandOptions& options) override {
        commands.push_back(argv);
        stdin_texts.push_back(options.stdin_text.value_or("<inherited>"));
        return script_(argv, options);
    }

    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> stdin_texts;

  private:
    Script script_;
};

// A result as a command that ended with `status` and wrote `out` and `err`.
inline platform::CommandResult command_result(int status, std::string out = {},
                                              std::string err = {}) {
    platform::CommandResult result;
    result.exit_status = status;
    result.stdout_text = platform::CapturedText(std::move(out));
    result.stderr_text = platform::CapturedText(std::move(err));
    return result;
}

}  // namespace test_support
