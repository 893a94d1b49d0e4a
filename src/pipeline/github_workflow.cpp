/*
 * Builds the workflow's YAML by appending to one string: header comments, the check job, then one
 * job per folder. Text is wrapped in layers, innermost first: shell quoting for arguments in a
 * script, github_literal() so GitHub evaluates nothing in it, then YAML quotes or a literal block.
 * Expressions that GitHub is meant to evaluate are appended raw instead.
 */
#include "pipeline/github_workflow.hpp"

#include "pipeline/job_names.hpp"
#include "pipeline/pipeline_text.hpp"
#include "pipeline/yaml_text.hpp"
#include "text/strings.hpp"

namespace {

constexpr const char* kNoCommit = "0000000000000000000000000000000000000000";

// A value GitHub reads as it stands, quoted for YAML.
std::string value(const std::string& text) {
    // GitHub evaluates expressions after the YAML is parsed, so the literal is made first and the
    // quotes go around it.
    return yaml_quoted(github_literal(text));
}

// A step's script: a literal block when every line is plain text, else one quoted scalar.
std::string script_value(const std::string& script, const std::string& indent) {
    if (!yaml_block_safe(script)) return value(script) + "\n";
    std::string block = "|\n";
    std::size_t start = 0;
    while (start < script.size()) {
        // For "a\nb\n" the loop stops with start at the end, so no blank line is added; without a
        // final newline, end is npos and substr takes the rest.
        const std::size_t end = script.find('\n', start);
        block += indent + github_literal(script.substr(start, end - start)) + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return block;
}

// The shell expansions cut the file's path out of the variable:
// owner/repo/.github/workflows/run.yml@refs/heads/main loses owner/repo/ to the # pattern and
// everything from the last @ to the % pattern. Standard input is /dev/null, so the command can't
// sit waiting for an answer.
std::string check_job(const PipelineRequest& request) {
    std::vector<std::string> words{"tfrunner", "--pipeline", "github"};
    for (const std::string& argument : request.selection_arguments)
        words.push_back(shell_word(argument));
    for (const std::string& argument : carried_arguments(request.settings))
        words.push_back(shell_word(argument));
    // GITHUB_WORKFLOW_REF is OWNER/REPO/PATH@REF: the file this workflow was read from.
    const std::string script = "workflow=\"${GITHUB_WORKFLOW_REF#*/*/}\"\n" + join(words, " ") +
                               " --check \"${workflow%@*}\" < /dev/null\n";
    std::string text = std::string("  \"") + kCheckJob + "\":\n";
    text += "    name: \"The workflow matches the folders' graph\"\n";
    text += "    runs-on: \"ubuntu-latest\"\n";
    // The check regenerates with the workspace the folder jobs get.
    if (request.settings.tf_workspace)
        text += "    env:\n      TF_WORKSPACE: " + value(*request.settings.tf_workspace) + "\n";
    text += "    steps:\n";
    text += "      - uses: \"actions/checkout@v4\"\n";
    text += "      - run: " + script_value(script, "          ");
    return text;
}

}  // namespace

// Turns "a${{b" into "a${{ '${{' }}b". The search resumes in `text` after each match, so the
// inserted expression isn't escaped again.
std::string github_literal(const std::string& text) {
    std::string literal;
    std::size_t start = 0;
    for (std::size_t at = text.find("${{"); at != std::string::npos; at = text.find("${{", start)) {
        literal += text.substr(start, at - start) + "${{ '${{' }}";
        start = at + 3;
    }
    return literal + text.substr(start);
}

std::string github_workflow(const PipelineRequest& request) {
    std::string text = generated_by_line(request);
    text += "# A GitHub Actions workflow: one job per folder, after the folders it needs.\n";
    text += "# Regenerate it rather than edit it: check-workflow fails once it is stale.\n";
    text += "name: \"tfrunner\"\n";
    text += "\"on\":\n  push:\n  workflow_dispatch:\n";
    text += "jobs:\n";
    text += check_job(request);
    if (request.folders.empty()) {
        text += "  \"nothing-to-run\":\n    needs: [\"" + std::string(kCheckJob) + "\"]\n";
        text += "    runs-on: \"ubuntu-latest\"\n";
        text += "    steps:\n      - run: \"echo 'nothing to run'\"\n";
        return text;
    }
    std::vector<std::string> folder_names;
    for (const PipelineFolder& folder : request.folders) folder_names.push_back(folder.name);
    // jobs[i] is the name for folders[i], which lets the indexes in folder.needs pick job names
    // directly.
    const std::vector<std::string> jobs = job_names(folder_names, {kCheckJob, "nothing-to-run"});
    for (std::size_t i = 0; i < request.folders.size(); ++i) {
        const PipelineFolder& folder = request.folders[i];
        std::vector<std::string> needs;
        for (const std::size_t need : folder.needs) needs.push_back(jobs[need]);
        if (needs.empty()) needs.emplace_back(kCheckJob);
        text += "  " + yaml_quoted(jobs[i]) + ":\n";
        text += "    name: " + value(folder.name) + "\n";
        text += "    needs: " + yaml_list(needs) + "\n";
        text += "    runs-on: \"ubuntu-latest\"\n";
        // The group carries no branch, so runs of one folder don't overlap even across branches,
        // and a newer one doesn't cut off a Terraform run under way.
        text += "    concurrency:\n      group: " + value("tfrunner " + folder.name) +
                "\n      cancel-in-progress: false\n";
        // Appended raw, since through value() the expression would reach the script as plain text.
        // A manually dispatched run has no previous commit: the variable is empty and the script
        // takes its else branch, the whole folder.
        text += "    env:\n      TFRUNNER_BEFORE: \"${{ github.event.before }}\"\n";
        if (request.settings.tf_workspace)
            text += "      TF_WORKSPACE: " + value(*request.settings.tf_workspace) + "\n";
        const std::string script =
            std::string("if [ -n \"$TFRUNNER_BEFORE\" ] && [ \"$TFRUNNER_BEFORE\" != ") +
            kNoCommit + " ]; then\n  " +
            folder_command(request, folder.name, {"--changed-since", "\"$TFRUNNER_BEFORE\""}) +
            "\nelse\n  " + folder_command(request, folder.name) + "\nfi\n";
        text += "    steps:\n      - run: " + script_value(script, "          ");
        if (request.settings.json_report) {
            // Without always() a failed run step would skip the upload, and the report of that
            // failure with it.
            text += "      - if: \"${{ always() }}\"\n";
            text += "        uses: \"actions/upload-artifact@v4\"\n";
            text += "        with:\n          name: " + yaml_quoted("tfrunner-report-" + jobs[i]) +
                    "\n          path: " + value(*request.settings.json_report) + "\n";
        }
    }
    return text;
}
