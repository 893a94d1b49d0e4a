/*
 * Runs Terraform with its standard output going to an unnamed file, then rewinds that file and
 * parses it into a change set. The same descriptor serves both halves, so the step must have ended
 * before the reading starts. Failures at each stage come back as text in the unexpected value.
 */
#include "steps/plan_json.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "changes/plan_json_reader.hpp"
#include "command/step_runner.hpp"
#include "platform/files/unique_fd.hpp"
#include "report/run_digest.hpp"
#include "steps/terraform_command.hpp"

tl::expected<changes::ChangeSet, std::string> read_saved_plan(const TerraformSettings& terraform,
                                                              const std::string& folder_path,
                                                              const SavedPlanFile& plan,
                                                              const changes::DigestKey& key) {
    // O_TMPFILE gives the file no name, so its contents go once the last descriptor closes, on
    // early returns too. It is opened for both directions because the step writes it and this
    // function reads it back.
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
    step.options = in_folder_without_prompts(terraform, folder_path, false);
    step.options.stdout_fd = json.get();
    step.failures_to_folder = true;
    // Status 1 with the first error line "X" gives "terraform show -json ended with status 1: X".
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

    // The child's writes moved the offset this descriptor shares, so reading on from there would
    // find no JSON.
    if (::lseek(json.get(), 0, SEEK_SET) != 0)
        return tl::unexpected(std::string("cannot read its JSON: ") + std::strerror(errno));
    auto set = changes::read_change_set_from_fd(json.get(), key);
    if (!set) return tl::unexpected(set.error().message);
    return std::move(*set);
}
