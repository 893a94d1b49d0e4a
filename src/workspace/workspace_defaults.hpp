#pragma once

// The workspace's built-in settings, used when neither the command line nor the environment
// gives one.
inline constexpr const char* kDefaultBranch = "main";
inline constexpr const char* kDefaultWorkingDir = "/tmp/terraform-project";
