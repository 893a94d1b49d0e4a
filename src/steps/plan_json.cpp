#include "steps/plan_json.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "changes/plan_json_reader.hpp"
#include "command/step_runner.hpp"
#include "platform/files/unique_fd.hpp"
#include "steps/terraform_command.hpp"
#include "text/strings.hpp"

namespace {

// The first line of Terraform's complaint, its "Error: " kept: enough to say why.
std::string first_error_line(std::string_view stderr_text) {
    std::string_view text = stderr_text;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string plain = without_colour_codes(text.substr(0, end));
        const std::string_view line = trim(plain);
        if (!line.empty() && line != "\u2577" && line != "\u2502") {
            std::string_view shown = line;
            if (shown.rfind("\u2502 ", 0) == 0) shown.remove_prefix(std::strlen("\u2502 "));
            return std::string(shown);
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

}  // namespace

tl::expected<changes::ChangeSet, std::string> read_saved_plan(const std::string& folder_path,
                                                              const SavedPlanFile& plan,
                                                              const changes::DigestKey& key) {
    const platform::UniqueFd json(
        ::open(plan.directory().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!json.valid())
        return tl::unexpected("cannot make a file for its JSON in " + plan.directory() + ": " +
                              std::strerror(errno));

    StepCommand step;
    step.folder = folder_path;
    step.arguments = [&] {
        return std::vector<std::string>{"terraform", "show", "-json", plan.path()};
    };
    step.options = in_folder_without_prompts(folder_path, false);
    step.options.stdout_fd = json.get();
    step.failures_to_folder = true;
    step.failed_text_for_folder = [](const std::vector<std::string>& /*argv*/,
                                     const platform::CommandResult& result) {
        std::string text =
            "terraform show -json ended with status " + std::to_string(result.exit_status);
        const std::string why = first_error_line(result.stderr_text.view());
        if (!why.empty()) text += ": " + why;
        return text;
    };
    const StepOutcome shown = run_step(step);
    if (!shown) return tl::unexpected(shown.folder_failure.value_or("terraform show -json failed"));

    if (::lseek(json.get(), 0, SEEK_SET) != 0)
        return tl::unexpected(std::string("cannot read its JSON: ") + std::strerror(errno));
    auto set = changes::read_change_set_from_fd(json.get(), key);
    if (!set) return tl::unexpected(set.error().message);
    return std::move(*set);
}
