#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The command line, one field per option.
struct ParsedOptions {
    std::optional<std::string> repo_url;
    std::optional<std::string> branch;
    std::optional<std::string> working_dir;
    bool plan_only = false;
    bool apply = false;
    bool destroy = false;
    std::optional<std::string> vars_file;
    bool auto_approve = false;
    bool cleanup = false;
    std::optional<int> folder_indexes;
    bool create_env = false;
    bool launcher = false;
    int jobs = 1;                            // folders run at once, 1 to kMaxJobs
    std::optional<std::string> json_report;  // where the run's JSON report goes
    // Choosing folders without the menu, and listing them.
    std::vector<std::string> select;  // every --select, in order
    bool changed = false;
    std::optional<std::string> changed_since;
    bool show_folders = false;
    bool confirm = false;               // review each folder's plan, apply exactly it after "yes"
    bool include_dependencies = false;  // the selection gains what its folders need
    bool no_color = false;              // --no-color (NO_COLOR is read by the front end)
    bool force_color = false;           // --force-color
    bool detailed_exitcode = false;     // with plan_only: 2 when a plan has changes
    // A CI pipeline ("gitlab" or "github") printed for the selection instead of a run, or
    // with `check` compared with that committed file.
    std::optional<std::string> pipeline;
    std::optional<std::string> check;
    // Every --backend-config and --tfvars, in order; empty when none was given.
    std::vector<std::string> backend_configs;
    std::vector<std::string> tfvars_files;
    // The engine's checkout run in place of tfrunner's own clone, and the commit the run
    // must use (4 to 64 hexadecimal digits).
    std::optional<std::string> checkout;
    std::optional<std::string> commit;
    std::vector<std::string> select_exact;  // every --select-exact, in order
    // --wait-lock: how long to wait for another run's working-directory lock; absent: stop
    // at once.
    std::optional<int> wait_lock_seconds;
    // What each generated job sets up on a fresh runner.
    std::optional<std::string> terraform_version;
    std::optional<std::string> gitlab_image;
    std::optional<std::string> tfrunner_install;
    std::vector<std::string> github_secrets;  // every --github-secret, in order
    // Every plan first, one question for the run (--review); applied only when the fresh
    // plans' digest equals this one (--approve-digest: "sha256:..." or a JSON report's path).
    bool review = false;
    std::optional<std::string> approve_digest;
    // With --pipeline: a reviewed pipeline (one plan job, one approval, applies as reviewed).
    bool pipeline_review = false;
    // The reviewed plans' digest written as Markdown (--markdown) and as GitLab's terraform
    // report (--gitlab-report); either implies review.
    std::optional<std::string> markdown;
    std::optional<std::string> gitlab_report;
    bool create_workspace = false;  // a workspace that does not exist is created, not refused
    // Terraform's output on disk: at most this many MiB of each step's standard output, and
    // where its files live (the working directory when absent).
    std::optional<std::size_t> output_limit_mib;
    std::optional<std::string> spool_dir;
    // --remove-local-state: clean up as --cleanup does, untracked local states too.
    bool remove_local_state = false;
    // --fail-on-lost-output: standard output that could not be written fails the run.
    bool fail_on_lost_output = false;
};

constexpr int kDefaultWaitLockSeconds = 3600;
constexpr int kMaxWaitLockSeconds = 86400;

constexpr int kMaxJobs = 64;

struct CommandLine {
    enum class Outcome { kRun, kHelp, kVersion, kUsageError };
    Outcome outcome = Outcome::kRun;
    ParsedOptions options;
    std::string text;  // the help (kHelp) or the usage error (kUsageError)
};

// The help as --help shows it on a terminal of width columns.
std::string help_for_width(std::size_t width);

// args: the arguments after the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);
