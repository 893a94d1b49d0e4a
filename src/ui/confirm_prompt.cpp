#include "ui/confirm_prompt.hpp"

#include <optional>

#include "platform/terminal/console.hpp"
#include "text/visible_text.hpp"

bool confirm_changes(const std::string& folder_name, bool destroy) {
    const std::string name = visible_text(folder_name);
    // Keys pressed while the plan ran were typed before anyone saw it: they answer nothing.
    platform::discard_typed_ahead();
    platform::write_out((destroy ? "Destroy these resources in " : "Apply these changes to ") +
                        name + "? Only 'yes' will be accepted: ");
    const std::optional<std::string> answer = platform::read_line();
    if (!answer) platform::write_out("\n");  // end of input: the next line starts afresh
    return answer == "yes";
}
