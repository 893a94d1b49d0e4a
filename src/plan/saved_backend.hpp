#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/terraform_data_dir.hpp"
#include "plan/state_addresses.hpp"

// What a folder's `.terraform` remembers from its last init: the backend settings saved in
// `terraform.tfstate` and the workspace selected in `environment`. A plain `terraform init`
// reuses the saved settings, so a run that names no backend would write the state of whatever
// environment ran there last: each run's backend is compared with them first.

struct SavedBackend {
    std::string type;
    std::map<std::string, std::string> values;  // by dotted name; settings saved as null left out
};
// Nothing when init never configured a backend there (or the file is not Terraform's).
std::optional<SavedBackend> read_saved_backend(const std::string& folder_path);

// The workspace `environment` selects; "default" when there is none.
std::string selected_workspace(const std::string& folder_path);

// How this run's backend differs from the saved one, each text with secrets masked.
struct BackendDrift {
    // Saved settings this run gives nowhere: "path=dev.tfstate".
    std::vector<std::string> unnamed;
    // Settings this run gives otherwise: "path dev.tfstate -> prod.tfstate" ("(none)" where
    // one side has none).
    std::vector<std::string> changed;
};
// `run` is what run_backend_settings gives; the backend's own environment variables name a
// setting too. A saved backend of another type is one change ("type local -> s3").
BackendDrift backend_drift(const SavedBackend& saved, const BackendSettings& run);
