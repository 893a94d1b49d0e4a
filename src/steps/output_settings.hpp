#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Where Terraform's output files live and how much of its standard output they keep: set
// once at start-up, before any step or thread starts.
struct OutputSettings {
    // The most of a step's standard output kept on disk, its first and last half (never a
    // reviewed plan's, which is whole or refused). Whatever it says, no more than a quarter of
    // the free space where the files live.
    std::size_t limit = kDefaultLimit;
    // Where the files are made; the run's working directory when absent. Another file system
    // than the clone's keeps Terraform's output away from the room its local states need.
    std::optional<std::string> directory{};

    static constexpr std::size_t kDefaultLimit = std::size_t{128} << 20;
};
void set_output_settings(OutputSettings settings);
const OutputSettings& output_settings();

// Where the output files go now: the setting, else the run directory.
std::string output_directory();

// Whether a line of Terraform's standard output is one the run summary reads (the plan's
// "Plan:", "No changes.", "Changes to Outputs:", apply's and destroy's "... complete!
// Resources:"): kept when the middle of the output is left out.
bool is_summary_line(std::string_view line);
