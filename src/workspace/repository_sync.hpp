#pragma once

#include <string>

#include "workspace/workspace.hpp"

// Cloning and pulling the repository. Each logs its own outcome and answers true on success;
// only Interrupted passes through.

// Whether a clone is there: an entry at repo_dir with a ".git" entry (directory or file) in it.
// No git command runs.
bool holds_clone(const std::string& repo_dir);

// git clone --branch BRANCH URL REPO_DIR, after creating the working directory.
bool clone_repository(const Workspace& workspace);

// git pull origin BRANCH in the clone, refused when the clone is of another repository.
bool pull_repository(const Workspace& workspace);

// Empty when the clone's origin is the workspace's repository, else what the pull says.
std::string wrong_clone_message(const Workspace& workspace);
