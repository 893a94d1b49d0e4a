/*
 * Turns a request into the YAML text of a GitLab child pipeline by appending piece after piece to
 * one string. The job names are settled for the whole list of folders first, since a folder's
 * needs are positions that have to be looked up among them. Folder names, the workspace and the
 * script line go through yaml_quoted, so odd characters in them cannot change the document's
 * structure.
 */
#include "pipeline/gitlab_pipeline.hpp"

#include "pipeline/job_names.hpp"
#include "pipeline/pipeline_text.hpp"
#include "pipeline/yaml_text.hpp"

namespace {

// GitLab's own top-level words, which no job may be called.
const std::vector<std::string> kTaken = {
    "image", "services", "stages",   "types",   "before_script", "after_script", "variables",
    "cache", "include",  "workflow", "default", "spec",          "pages",        "nothing-to-run"};

}  // namespace

std::string gitlab_resource_group(const std::string& folder) {
    std::string group;
    // Works on bytes, so a character of several bytes turns into as many dashes: "/apps/é/" first
    // becomes "/apps/--/" and then loses its outer slashes, giving "apps/--".
    for (const char c : folder) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '/' || c == '.' ||
                          c == ' ';
        group += kept ? c : '-';
    }
    while (!group.empty() && group.front() == '/') group.erase(group.begin());
    while (!group.empty() && group.back() == '/') group.pop_back();
    // A name that is empty or made of slashes alone leaves nothing, and such folders share this
    // one group.
    return group.empty() ? "tfrunner" : group;
}

std::string gitlab_pipeline(const PipelineRequest& request) {
    std::string text = generated_by_line(request);
    text += "# A GitLab CI child pipeline: one job per folder, after the folders it needs.\n";
    if (request.folders.empty()) {
        text += "\n\"nothing-to-run\":\n  script:\n    - \"echo 'nothing to run'\"\n";
        return text;
    }
    std::vector<std::string> folder_names;
    for (const PipelineFolder& folder : request.folders) folder_names.push_back(folder.name);
    // jobs[i] belongs to request.folders[i]; the loop below relies on that shared order, both for
    // a job's own key and for its needs, which must be positions in request.folders.
    const std::vector<std::string> jobs = job_names(folder_names, kTaken);
    for (std::size_t i = 0; i < request.folders.size(); ++i) {
        const PipelineFolder& folder = request.folders[i];
        std::vector<std::string> needs;
        for (const std::size_t need : folder.needs) needs.push_back(jobs[need]);
        text += "\n" + yaml_quoted(jobs[i]) + ":\n";
        text += "  needs: " + yaml_list(needs) + "\n";
        text += "  resource_group: " + yaml_quoted(gitlab_resource_group(folder.name)) + "\n";
        if (request.settings.tf_workspace) {
            // "$$" is GitLab's "$": the value reaches the job as written.
            std::string workspace;
            for (const char c : *request.settings.tf_workspace)
                workspace += c == '$' ? std::string("$$") : std::string(1, c);
            text += "  variables:\n    TF_WORKSPACE: " + yaml_quoted(workspace) + "\n";
        }
        text += "  script:\n    - " + yaml_quoted(folder_command(request, folder.name)) + "\n";
        // "when: always" makes GitLab keep the report even when the script fails.
        if (request.settings.json_report) {
            text += "  artifacts:\n    when: always\n    paths: " +
                    yaml_list({*request.settings.json_report}) + "\n";
        }
    }
    return text;
}
