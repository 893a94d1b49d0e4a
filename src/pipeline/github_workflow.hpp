#pragma once

#include <string>

#include "pipeline/pipeline_request.hpp"

// The job that checks, on every run, that the workflow still matches the folders' graph;
// every folder job that needs no other folder needs it, so a stale workflow applies nothing.
inline constexpr const char* kCheckJob = "check-workflow";

// A GitHub Actions workflow meant to be committed: the check job, then one job per folder
// (job_names) whose needs: are the folders it needs within the selection, in a concurrency
// group of its own folder, running tfrunner on that folder alone with the carried settings.
// On a push it runs the folder only when it changed since the push's previous commit (the
// whole folder when there is none), so an unchanged folder succeeds at once and its
// dependants still run. No folder: one job that says "nothing to run". Every name is UTF-8.
std::string github_workflow(const PipelineRequest& request);

// `text` as GitHub reads it back from a workflow: every "${{" written as an expression that
// yields "${{", so text from the repository never becomes an expression.
std::string github_literal(const std::string& text);
