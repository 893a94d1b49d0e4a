#pragma once

#include <string>

#include "pipeline/pipeline_request.hpp"

// A GitLab CI child pipeline: one job per folder, named after it (job_names), whose needs:
// are exactly the folders it needs within the selection, whose resource_group is the folder
// (two pipelines never run one folder at once), and whose script runs tfrunner on that folder
// alone with the carried settings. No folder: one job that says "nothing to run", since
// GitLab refuses a pipeline without jobs. Every name is UTF-8 (checked by the caller).
std::string gitlab_pipeline(const PipelineRequest& request);

// The resource group for a folder: GitLab takes letters, digits, "-", "_", "/", "." and
// spaces, not "/" at either end; everything else becomes "-". Folders that come out alike
// merely take turns.
std::string gitlab_resource_group(const std::string& folder);
