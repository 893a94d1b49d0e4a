#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What a generated CI pipeline is made from: the selection's folders with the folders each
// needs before it, and the settings every job's tfrunner call carries over. Pure data; the
// generators neither read files nor log.

struct PipelineFolder {
    std::string name;                // the folder's name in the clone
    std::vector<std::size_t> needs;  // positions in PipelineRequest::folders, ascending
};

// The run's own settings, each carried into every job's tfrunner call as given.
struct CarriedSettings {
    std::string action;  // "--plan-only", "--apply" or "--destroy"
    std::optional<std::string> vars_file{};
    bool auto_approve = false;
    std::optional<std::string> json_report{};    // each job's report, kept as its artifact
    std::optional<std::string> tf_workspace{};   // TF_WORKSPACE, a job variable
    std::vector<std::string> backend_configs{};  // each --backend-config, in the order given
    std::vector<std::string> tfvars_files{};     // each --tfvars, in the order given
    bool create_workspace = false;               // --create-workspace
};

// The carried settings as tfrunner arguments, in the order tfrunner's help lists them.
std::vector<std::string> carried_arguments(const CarriedSettings& settings);

// What each job sets up on a fresh runner; absent: nothing of that kind is set up.
struct RunnerSetup {
    std::optional<std::string> terraform_version{};  // GitHub's Terraform set-up
    std::optional<std::string> gitlab_image{};       // every GitLab job's image
    std::optional<std::string> tfrunner_install{};   // a shell line run before tfrunner
    std::vector<std::string> github_secrets{};       // secrets each GitHub folder job gets
};

struct PipelineRequest {
    std::vector<PipelineFolder> folders;  // the selection, in byte order of the names
    CarriedSettings settings;
    RunnerSetup setup{};
    std::string branch{};  // the branch the pipeline applies
    // The commit the graph was read at; GitLab's jobs refuse any other checkout. Empty: none
    // known (a GitHub workflow runs on the commit each event names).
    std::string graph_commit{};
    std::string version;  // of the tfrunner that generates
    std::string commit;   // that tfrunner was built from; empty when unknown
    // The options that chose the folders (--select ..., --include-dependencies) and set up
    // the runners, so that the workflow's own check regenerates the same file.
    std::vector<std::string> selection_arguments;
    // A reviewed pipeline (--pipeline-review): one plan job publishes the digest, one manual
    // approval, then each folder's job applies only the change set that was reviewed.
    bool reviewed = false;
    int jobs = 1;  // the plan job's --jobs
};
