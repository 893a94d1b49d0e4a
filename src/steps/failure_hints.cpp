#include "steps/failure_hints.hpp"

#include "platform/terminal/logging.hpp"
#include "platform/terminal/visible_text.hpp"
#include "steps/state_lock.hpp"
#include "text/strings.hpp"

namespace {

constexpr std::string_view kStalePlan = "Saved plan is stale";

}  // namespace

void log_failure_hints(const std::string& folder_path, std::string_view terraform_stderr) {
    if (const auto lock = parse_state_lock(terraform_stderr)) {
        platform::log_warning(state_lock_warning(folder_path, *lock));
    } else if (without_colour_codes(terraform_stderr).find(kStalePlan) != std::string::npos) {
        platform::log_warning("The state of " + platform::visible_text(folder_path) +
                              " changed after its plan was reviewed, so nothing was applied. "
                              "Run again to review a fresh plan.");
    }
}
