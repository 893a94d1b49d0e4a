#pragma once

#include <string>

// The folder's data directory, where Terraform keeps what init saved (the backend, the
// selected workspace, providers): TF_DATA_DIR (relative to the folder) or ".terraform". The
// one place it is worked out, for the saved-backend reading and a killed run's advice.
std::string terraform_data_dir(const std::string& folder_path);
