#pragma once

#include <cstddef>
#include <string>

#include "pipeline/pipeline_request.hpp"

// The pipeline's variables: the branch it applies and the commit its graph was read at.
inline constexpr const char* kGitlabBranchVariable = "TFRUNNER_PIPELINE_BRANCH";
inline constexpr const char* kGitlabCommitVariable = "TFRUNNER_PIPELINE_COMMIT";
// GitLab's limit on one job's needs:.
inline constexpr std::size_t kGitlabMaxNeeds = 50;

// A GitLab CI child pipeline: one job per folder, named after it (job_names), whose needs:
// are exactly the folders it needs within the selection (through jobs that only wait when
// they are more than kGitlabMaxNeeds), whose resource_group is the folder (two pipelines never
// run one folder at once), and whose script runs tfrunner on that folder alone, by its exact
// name, on the pipeline's checkout at the graph's commit, with the carried settings. A
// pipeline that applies or destroys fails its jobs on any other branch. No folder: one job that
// says "nothing to run", since GitLab refuses a pipeline without jobs. Every name is UTF-8
// (checked by the caller).
std::string gitlab_pipeline(const PipelineRequest& request);

// The resource group for a folder: GitLab takes letters, digits, "-", "_", "/", "." and
// spaces, not "/" at either end; everything else becomes "-". Folders that come out alike
// merely take turns.
std::string gitlab_resource_group(const std::string& folder);
