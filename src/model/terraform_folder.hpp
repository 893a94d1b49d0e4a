#pragma once

#include <optional>
#include <string>
#include <vector>

// One folder of the clone that directly holds Terraform files.
struct TerraformFolder {
    std::string path;  // repo_dir + "/" + name
    std::string name;  // relative to repo_dir, joined by "/"
    std::vector<std::string>
        terraform_files;  // own *.tf / *.tfvars names, listing order; never empty
};

// Zero-based indexes into the folder list, in run order; nothing means cancelled.
using FolderSelection = std::optional<std::vector<int>>;
