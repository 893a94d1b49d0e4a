/*
 * Builds the child pipeline's YAML by appending to one string: variables and default image first,
 * then the plan and approval jobs of a reviewed request, then one job per folder in the request's
 * order. All folder job names are settled before any job is written, because a folder's needs are
 * positions that must resolve to names of jobs further down as well. Variable values go through
 * gitlab_value, while script lines go through yaml_quoted alone, since their "$" is meant for the
 * shell. The list of used names is shared by all folders, so the waiting jobs that fan_in adds
 * cannot clash with a folder's job or with each other.
 */
#include "pipeline/gitlab_pipeline.hpp"

#include "pipeline/job_names.hpp"
#include "pipeline/pipeline_text.hpp"
#include "pipeline/yaml_text.hpp"
#include "text/strings.hpp"

namespace {

// GitLab's own top-level words, which no job may be called.
const std::vector<std::string> kTaken = {
    "image",     "services",       "stages",      "types",          "before_script", "after_script",
    "variables", "cache",          "include",     "workflow",       "default",       "spec",
    "pages",     "nothing-to-run", "review-plan", "review-approval"};

// "$$" is GitLab's "$": a value reaches the job as written.
std::string gitlab_value(const std::string& text) {
    // The doubling comes before the quoting, so a value such as a$b is written as "a$$b" and
    // GitLab does not look for a variable called b.
    std::string value;
    for (const char c : text) value += c == '$' ? std::string("$$") : std::string(1, c);
    return yaml_quoted(value);
}

// The engine's checkout at the pipeline's commit, and a working directory of the job's own.
const JobPlace kPlace{.checkout = "\"$CI_PROJECT_DIR\"",
                      .commit = "\"$" + std::string(kGitlabCommitVariable) + "\"",
                      .working_dir = "\"${TMPDIR:-/tmp}/tfrunner-job-$CI_JOB_ID\""};

// Jobs that only wait, so that no job needs more than GitLab's limit: `needs` split into
// groups of at most kGitlabMaxNeeds, each a job of its own, again until few enough are left.
// Returns what the job itself needs; the waiting jobs' text goes into `text`.
std::vector<std::string> fan_in(const std::string& job, std::vector<std::string> needs,
                                std::vector<std::string>& used, std::string& text) {
    // Each round replaces the needs by one waiting job per group. 120 needs become groups of 50,
    // 50 and 20, and the three waiting jobs are returned. 2501 needs give 51 waiting jobs, still
    // too many, so a second level reduces those to 2. Up to 50 needs come back unchanged and no
    // text is added.
    for (int level = 1; needs.size() > kGitlabMaxNeeds; ++level) {
        std::vector<std::string> bases;
        for (std::size_t start = 0; start < needs.size(); start += kGitlabMaxNeeds)
            bases.push_back(job + "-wait-" + std::to_string(level) + "-" +
                            std::to_string(bases.size() + 1));
        const std::vector<std::string> waits = job_names(bases, used);
        // Recorded at once, so that the next level and the folders handled later pick other names.
        used.insert(used.end(), waits.begin(), waits.end());
        for (std::size_t i = 0; i < waits.size(); ++i) {
            const auto first = needs.begin() + static_cast<std::ptrdiff_t>(i * kGitlabMaxNeeds);
            // The last group may be short, so it ends at needs.end(): with 120 needs the third
            // group starts at 100, and adding 50 would step past the end.
            const auto last = i + 1 == waits.size()
                                  ? needs.end()
                                  : first + static_cast<std::ptrdiff_t>(kGitlabMaxNeeds);
            text += "\n" + yaml_quoted(waits[i]) + ":\n";
            text += "  needs: " + yaml_list({first, last}) + "\n";
            text += "  script:\n    - " + yaml_quoted("echo 'waiting for what " + job + " needs'") +
                    "\n";
        }
        // Replaced only after every group is written, because first and last point into the old
        // needs.
        needs = waits;
    }
    return needs;
}

}  // namespace

std::string gitlab_resource_group(const std::string& folder) {
    std::string group;
    // Goes byte by byte, so a character of two UTF-8 bytes becomes two dashes: "apps/é" gives
    // "apps/--".
    for (const char c : folder) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '/' || c == '.' ||
                          c == ' ';
        group += kept ? c : '-';
    }
    while (!group.empty() && group.front() == '/') group.erase(group.begin());
    while (!group.empty() && group.back() == '/') group.pop_back();
    // A name that is empty or made only of slashes has nothing left after the trimming, and the
    // group still needs a name.
    return group.empty() ? "tfrunner" : group;
}

std::string gitlab_pipeline(const PipelineRequest& request) {
    std::string text = generated_by_line(request);
    text += "# A GitLab CI child pipeline: one job per folder, after the folders it needs, each\n";
    text += "# on the pipeline's checkout at the commit its graph was read from.\n";
    text += "variables:\n";
    text += "  " + std::string(kGitlabBranchVariable) + ": " + gitlab_value(request.branch) + "\n";
    text += "  " + std::string(kGitlabCommitVariable) + ": " + gitlab_value(request.graph_commit) +
            "\n";
    if (request.setup.gitlab_image)
        text += "default:\n  image: " + yaml_quoted(*request.setup.gitlab_image) + "\n";
    // Tested before the review jobs are written, so a reviewed request without folders gets no
    // plan or approval job either.
    if (request.folders.empty()) {
        text += "\n\"nothing-to-run\":\n  script:\n    - \"echo 'nothing to run'\"\n";
        return text;
    }
    std::vector<std::string> folder_names;
    for (const PipelineFolder& folder : request.folders) folder_names.push_back(folder.name);
    // jobs[i] belongs to request.folders[i]; the needs lookup below relies on the two having the
    // same order.
    const std::vector<std::string> jobs = job_names(folder_names, kTaken);
    std::vector<std::string> used = kTaken;
    used.insert(used.end(), jobs.begin(), jobs.end());
    // A pipeline that changes anything runs only for the branch it was generated for.
    const bool changes = request.settings.action != "--plan-only";
    // The shell line refers to the branch through its variable instead of containing its text, so
    // the shell compares the value and never parses a branch name as code. The exit 1 fails the
    // job before its later script lines run.
    const std::string branch_check =
        "[ \"$CI_COMMIT_REF_NAME\" = \"$" + std::string(kGitlabBranchVariable) +
        "\" ] || { echo \"This pipeline changes only $" + std::string(kGitlabBranchVariable) +
        ", not $CI_COMMIT_REF_NAME\"; exit 1; }";
    if (request.reviewed) {
        // One plan of every folder, published; one approval that every apply job needs.
        text += "\n\"review-plan\":\n  script:\n";
        if (request.setup.tfrunner_install)
            text += "    - " + yaml_quoted(*request.setup.tfrunner_install) + "\n";
        text += "    - " + yaml_quoted(review_plan_command(request, kPlace)) + "\n";
        // "when: always" keeps the reports even when the plan job fails, which is when they are
        // needed to see why.
        text += "  artifacts:\n    when: always\n    paths: " +
                yaml_list({kReviewReport, kReviewMarkdown}) +
                "\n    reports:\n      terraform: " + yaml_quoted(kReviewGitlabReport) + "\n";
        // GitLab lets a pipeline continue past a manual job that may fail; "allow_failure: false"
        // makes it wait for this one. The branch check runs here too, so an approval given on
        // another branch fails.
        text +=
            "\n\"review-approval\":\n  needs: [\"review-plan\"]\n  when: manual\n"
            "  allow_failure: false\n  script:\n    - " +
            yaml_quoted(branch_check) + "\n    - \"echo 'approved'\"\n";
    }
    for (std::size_t i = 0; i < request.folders.size(); ++i) {
        const PipelineFolder& folder = request.folders[i];
        std::vector<std::string> needs;
        // The reviewed plans' report comes with the plan job's artifacts.
        if (request.reviewed) needs = {"review-plan", "review-approval"};
        for (const std::size_t need : folder.needs) needs.push_back(jobs[need]);
        std::string waits;
        // The waiting jobs are collected in a string of their own and appended before this
        // folder's job starts, so their blocks never land in the middle of it.
        needs = fan_in(jobs[i], std::move(needs), used, waits);
        text += waits;
        text += "\n" + yaml_quoted(jobs[i]) + ":\n";
        text += "  needs: " + yaml_list(needs) + "\n";
        text += "  resource_group: " + yaml_quoted(gitlab_resource_group(folder.name)) + "\n";
        if (request.settings.tf_workspace)
            text +=
                "  variables:\n    TF_WORKSPACE: " + gitlab_value(*request.settings.tf_workspace) +
                "\n";
        text += "  script:\n";
        // Comes first in the script, so a run on the wrong branch stops before anything is
        // installed. A plan-only pipeline leaves it out and may run on any branch.
        if (changes) text += "    - " + yaml_quoted(branch_check) + "\n";
        if (request.setup.tfrunner_install)
            text += "    - " + yaml_quoted(*request.setup.tfrunner_install) + "\n";
        text += "    - " + yaml_quoted(folder_command(request, folder.name, kPlace)) + "\n";
        if (request.settings.json_report) {
            text += "  artifacts:\n    when: always\n    paths: " +
                    yaml_list({*request.settings.json_report}) + "\n";
        }
    }
    return text;
}
