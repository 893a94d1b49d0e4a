#pragma once

#include <string>
#include <vector>

#include "flow/run_request.hpp"
#include "model/environment_files.hpp"
#include "model/run_report.hpp"
#include "model/terraform_folder.hpp"

// The backend and the workspace a folder's Terraform commands use are the ones this run
// names, never the ones its `.terraform` remembers from an earlier run.
struct FolderBackend {
    // The folder must not run: its .terraform keeps backend settings this run gives nowhere
    // (logged here as an ERROR).
    bool refused = false;
    // Init must drop the saved backend: this run's differs (logged here as a WARNING).
    bool reconfigure = false;
    // Entries for every Terraform command of the folder: TF_WORKSPACE=default when
    // .terraform selects another workspace and the run names none.
    std::vector<std::string> environment{};
    // The run's workspace is not the default one, on a backend with workspaces: init runs
    // in the default workspace, then the run's is checked (and made, when asked).
    bool check_workspace = false;
};

// One INFO line, before the folder's init, with what its init and plan receive and where each
// came from, secrets masked (none when the run names no environment at all); the same goes
// into its record.
void say_folder_environment(const TerraformFolder& folder, const FolderEnvironment& environment,
                            const RunSettings& settings, FolderRecord& record);

FolderBackend settle_folder_backend(const TerraformFolder& folder,
                                    const FolderEnvironment& environment,
                                    const RunSettings& settings);
