#include "steps/failure_hints.hpp"

#include "platform/terminal/logging.hpp"
#include "steps/state_lock.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace {

constexpr std::string_view kStalePlan = "Saved plan is stale";

// What a program says when it reached for a terminal that Terraform's session does not have:
// opening /dev/tty fails (ENXIO), git cannot ask for a user name or password, ssh cannot ask
// about a host key.
constexpr std::string_view kNoTerminal[] = {
    "/dev/tty",
    "could not read Username",
    "could not read Password",
    "terminal prompts disabled",
    "Host key verification failed",
};

bool reached_for_the_terminal(std::string_view text) {
    for (const std::string_view sign : kNoTerminal) {
        if (text.find(sign) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

const char* const kNoTerminalHint =
    "Terraform runs without the terminal, so credentials come from a Git credential helper, "
    "an SSH agent, or the environment.";

void log_failure_hints(const std::string& folder_path, std::string_view terraform_stderr) {
    if (reached_for_the_terminal(terraform_stderr)) {
        platform::log_warning(kNoTerminalHint);
    } else if (const auto lock = parse_state_lock(terraform_stderr)) {
        platform::log_warning(state_lock_warning(folder_path, *lock));
    } else if (without_colour_codes(terraform_stderr).find(kStalePlan) != std::string::npos) {
        platform::log_warning("The state of " + visible_text(folder_path) +
                              " changed after its plan was reviewed, so nothing was applied. "
                              "Run again to review a fresh plan.");
    }
}
