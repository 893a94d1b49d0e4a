#pragma once

#include <string>
#include <vector>

#include "model/terraform_folder.hpp"

// Every directory below the clone that directly holds *.tf or *.tfvars files, in the order
// the file system lists them. A failure is logged and ends the walk with what was found.
std::vector<TerraformFolder> find_terraform_folders(const std::string& repo_dir);
