#pragma once

#include "model/terraform_settings.hpp"

// What the front end settles once for a run, from the command line and the environment, and
// hands to the stages that need it. Nothing below the front end keeps it: a second run in
// the same process, or a test, starts from its own choices, not from the last run's.
struct RunConfig {
    // Whether the full-screen dialogs can be shown at all (the terminal database describes
    // $TERM); when not, the menus go straight to their numbered text menus.
    bool dialogs_available = true;
    // Colour in what we draw (the dialogs, the digests) and in Terraform's output: only when
    // standard output is a terminal, unless --force-color; off with --no-color, or with
    // NO_COLOR set to anything but the empty text (platform::colour_on_standard_output).
    bool colour = true;
    // Terraform's style and output settings, from the front end; the run directory, from the
    // runner once it holds the working directory's lock.
    TerraformSettings terraform{};
};
