#pragma once

#include <cstddef>
#include <optional>
#include <string>

// What every Terraform command of one run is told, as a value the steps receive: a second
// run in the same process, or a test, starts from its own, never from the last run's.

// How every Terraform command of the run is asked for: without colour (-no-color), and a
// plan with -detailed-exitcode, whose 2 means "changes" (drift).
struct TerraformStyle {
    bool no_color = false;
    bool detailed_exitcode = false;
};

// Where Terraform's output files live and how much of its standard output they keep
// (--output-limit, --spool-dir, or their variables).
struct OutputSettings {
    // The most of a step's standard output kept on disk, its first and last half (never a
    // reviewed plan's, which is whole or refused). Whatever it says, no more than a quarter of
    // the free space where the files live.
    std::size_t limit = kDefaultLimit;
    // Where the files are made; the run's working directory when absent. Another file system
    // than the clone's keeps Terraform's output away from the room its local states need.
    // (No `{}`: with it, g++ 12 warns of a maybe-uninitialized optional in every temporary
    // RunSettings.)
    std::optional<std::string> directory;

    static constexpr std::size_t kDefaultLimit = std::size_t{128} << 20;
};

struct TerraformSettings {
    TerraformStyle style{};
    OutputSettings output{};
    // The run's working directory, where what a step keeps for a while lives: Terraform's
    // output files (unlinked) and the private directories of reviewed plans. The runner fills
    // it once it holds the working directory's lock; until then (tests, a run without a
    // lock) our current directory.
    std::string run_directory = ".";

    // Where the output files go: the setting, else the run directory.
    const std::string& output_directory() const {
        return output.directory ? *output.directory : run_directory;
    }
};
