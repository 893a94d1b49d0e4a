#pragma once

#include <string>

// The run's working directory, where what a step keeps for a while lives: Terraform's output
// files (unlinked) and the private directories of reviewed plans. Set once, when the run has
// taken the working directory's lock, before any step or thread starts; until then (tests,
// a run without a lock) our current directory.
void set_run_directory(std::string directory);
const std::string& run_directory();
