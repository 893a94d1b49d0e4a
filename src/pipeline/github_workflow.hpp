#pragma once

#include <cstddef>
#include <string>

#include "pipeline/pipeline_request.hpp"

// The job that checks, on every run, that the workflow still matches the folders' graph;
// every folder job that needs no other folder needs it, so a stale workflow applies nothing.
inline constexpr const char* kCheckJob = "check-workflow";

// GitHub's limits: jobs in one workflow run, and the size of a workflow file.
inline constexpr std::size_t kGithubMaxJobs = 256;
inline constexpr std::size_t kGithubMaxFileBytes = 512000;

// A GitHub Actions workflow meant to be committed, run on pushes and pull requests of the
// request's branch (one run of the branch at a time): the check job, then one job per folder
// (job_names) whose needs: are the folders it needs within the selection. Each sets up the
// checkout at the event's commit, Terraform and tfrunner, and runs tfrunner on its folder
// alone, by its exact name, on that checkout: the action only for a push to (or a manual run
// on) the branch, a plan otherwise. Every job plans its whole folder: no change is skipped
// because an earlier run was cancelled. Each folder job gets the secrets the set-up names as
// environment variables (names of letters, digits and "_", checked by the caller). No
// folder: one job that says "nothing to run". Every name is UTF-8; the branch is one
// github_branch_name takes.
std::string github_workflow(const PipelineRequest& request);

// Whether a branch can be written into the workflow's filters and expressions as it is:
// letters, digits, "-", "_", "." and "/".
bool github_branch_name(const std::string& branch);

// `text` as GitHub reads it back from a workflow: every "${{" written as an expression that
// yields "${{", so text from the repository never becomes an expression.
std::string github_literal(const std::string& text);

// The environment a reviewed workflow's approval job runs in: its required reviewers, which
// the team sets in the repository's settings, are the one approval of the run.
inline constexpr const char* kGithubReviewEnvironment = "tfrunner-apply";
