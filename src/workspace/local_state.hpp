#pragma once

#include <string>
#include <vector>

// Local Terraform state under the working directory that Git does not track, and so exists
// nowhere else: files named terraform.tfstate, terraform.tfstate.backup, errored.tfstate, or
// ending in .tfstate or .tfstate.backup (a local backend's own path, the workspaces under
// terraform.tfstate.d/). Links are not followed; .git and .terraform are not searched (the
// latter holds the backend's settings, never a state of its own). A file the clone's Git
// tracks is not listed. Paths relative to working_dir, in listing order. An interrupt stops
// the search (Interrupted).
std::vector<std::string> untracked_local_states(const std::string& working_dir,
                                                const std::string& repo_dir);

// The ERROR for a clean-up that kept the working directory for the states listed.
std::string kept_local_states_message(const std::string& working_dir,
                                      const std::vector<std::string>& states);
