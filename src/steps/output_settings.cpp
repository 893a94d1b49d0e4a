/*
 * Keeps the process-wide output settings in one object with no lock, handed out by reference, and
 * tells summary lines by how they begin.
 */
#include "steps/output_settings.hpp"

#include <array>

#include "steps/run_directory.hpp"
#include "text/strings.hpp"

namespace {

OutputSettings g_settings;

}  // namespace

void set_output_settings(OutputSettings settings) {
    g_settings = std::move(settings);
}

const OutputSettings& output_settings() {
    return g_settings;
}

std::string output_directory() {
    // The argument of value_or is evaluated first, so run_directory() is called even when a
    // directory is set.
    return g_settings.directory.value_or(run_directory());
}

bool is_summary_line(std::string_view line) {
    static constexpr std::array<std::string_view, 5> kStarts = {
        "Plan:", "No changes.",
        "Changes to Outputs:", "Apply complete! Resources: ", "Destroy complete! Resources: "};
    const std::string_view start = past_leading_colour_codes(line);
    for (const std::string_view wanted : kStarts) {
        if (start.starts_with(wanted)) return true;
    }
    return false;
}
