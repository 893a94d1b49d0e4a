#pragma once

#include <string>

// The clone's directory name, taken from the last part of the repository address.
std::string repository_name(const std::string& repo_url);

// The clone's directory: the working directory, "/" unless it ends in one, then the name.
std::string clone_dir(const std::string& working_dir, const std::string& name);
