#pragma once

#include <memory>
#include <vector>

#include "flow/scheduler.hpp"
#include "model/run_report.hpp"
#include "model/terraform_folder.hpp"

// The runner --jobs calls for: one folder at a time on the calling thread for 1, folders on
// threads of their own above it. `work` is what each entry's folder does.
std::unique_ptr<FolderRunner> make_folder_runner(const std::vector<TerraformFolder>& folders,
                                                 RunReport& report, const FolderWork& work,
                                                 int jobs);
