#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "model/terraform_folder.hpp"
#include "plan/folder_dependencies.hpp"

// --pipeline: prints the CI pipeline for the selection on standard output, or with --check
// compares a committed one with it (a diff on standard output when they differ). Returns the
// exit status, its messages logged. Never runs Terraform. `dependencies` are the folders'
// as read for this run.
// `branch` is the one the pipeline applies; `commit` the one the folders were read at.
struct PipelineSource {
    std::string branch;
    std::optional<std::string> commit;
};
int print_pipeline(const std::vector<TerraformFolder>& folders,
                   const FolderDependencies& dependencies, const std::vector<int>& selection,
                   const ParsedOptions& options, const PipelineSource& source);

// --show-folders --json-report: the listing as JSON in that file. False, with the ERROR
// logged, when it cannot be written or the graph has a cycle.
bool write_folder_listing(const std::vector<TerraformFolder>& folders,
                          const FolderDependencies& dependencies, const std::vector<int>& selection,
                          const ParsedOptions& options);
