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
    // The other entries of its own that the configuration readers look for (*.tf.json,
    // *.tfvars.json, .tfrunner-after), from the same listing, so that the folder is listed
    // once; nothing when it was not found by discovery, and its readers then list it.
    std::optional<std::vector<std::string>> reader_files{};
};

// Zero-based indexes into the folder list, in run order; nothing means cancelled.
using FolderSelection = std::optional<std::vector<int>>;
