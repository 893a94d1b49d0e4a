#pragma once

#include <string>

// Where a run's repository lives: its address and branch, the working directory and the
// clone inside it. Set once at start-up.
struct Workspace {
    std::string repo_url;
    std::string branch;
    std::string working_dir;
    std::string repo_dir;
};
