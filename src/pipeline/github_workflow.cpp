#include "pipeline/github_workflow.hpp"

#include "pipeline/job_names.hpp"
#include "pipeline/pipeline_text.hpp"
#include "pipeline/yaml_text.hpp"
#include "text/strings.hpp"

namespace {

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

// The engine's checkout, at the commit the event names, and the job's own temporary
// directory (every job has a runner of its own).
const JobPlace kPlace{.checkout = "\"$GITHUB_WORKSPACE\"",
                      .commit = "\"$GITHUB_SHA\"",
                      .working_dir = "\"$RUNNER_TEMP/tfrunner\""};

// What every job sets up before tfrunner runs: the checkout at the event's commit, Terraform
// when asked for, and tfrunner (installed, or a clear failure when it is not there).
std::string setup_steps(const PipelineRequest& request, bool terraform) {
    std::string text = "      - uses: \"actions/checkout@v4\"\n";
    text += "        with:\n          ref: \"${{ github.sha }}\"\n";
    if (terraform) {
        text += "      - uses: \"hashicorp/setup-terraform@v3\"\n";
        text += "        with:\n";
        if (request.setup.terraform_version)
            text +=
                "          terraform_version: " + value(*request.setup.terraform_version) + "\n";
        // The wrapper rewrites Terraform's output; tfrunner reads it as Terraform writes it.
        text += "          terraform_wrapper: false\n";
    }
    if (request.setup.tfrunner_install) {
        text +=
            "      - run: " + script_value(*request.setup.tfrunner_install + "\n", "          ");
    } else {
        text +=
            "      - run: " + script_value(
                                  "command -v tfrunner >/dev/null || { echo \"::error::tfrunner is "
                                  "not on this runner's PATH: generate the workflow with "
                                  "--tfrunner-install COMMAND\"; exit 1; }\n",
                                  "          ");
    }
    return text;
}

std::string check_job(const PipelineRequest& request) {
    std::vector<std::string> words{"tfrunner",      "--checkout",       kPlace.checkout,
                                   "--working-dir", kPlace.working_dir, "--pipeline",
                                   "github"};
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
    text += setup_steps(request, false);
    text += "      - run: " + script_value(script, "          ");
    return text;
}

// A GitHub expression's string literal.
std::string expression_string(const std::string& text) {
    std::string literal = "'";
    for (const char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

// A reviewed workflow's plan job and its one approval: the plan of every folder, its digest in
// the job summary and its report as an artifact; then the approval, which the environment's
// required reviewers give, and only where the workflow applies.
std::string review_jobs(const PipelineRequest& request, const std::string& applies) {
    std::string text = "  \"review-plan\":\n";
    text += "    name: \"Plan every folder for review\"\n";
    text += "    needs: [\"" + std::string(kCheckJob) + "\"]\n";
    text += "    runs-on: \"ubuntu-latest\"\n";
    text += "    env:\n      TFRUNNER_DIGEST_KEY: \"${{ secrets.TFRUNNER_DIGEST_KEY }}\"\n";
    if (request.settings.tf_workspace)
        text += "      TF_WORKSPACE: " + value(*request.settings.tf_workspace) + "\n";
    for (const std::string& name : request.setup.github_secrets)
        text += "      " + name + ": \"${{ secrets." + name + " }}\"\n";
    text += "    steps:\n";
    text += setup_steps(request, true);
    text += "      - run: " + script_value(review_plan_command(request, kPlace) + "\n" + "cat " +
                                               kReviewMarkdown + " >> \"$GITHUB_STEP_SUMMARY\"\n",
                                           "          ");
    text += "      - if: \"${{ always() }}\"\n";
    text += "        uses: \"actions/upload-artifact@v4\"\n";
    text += "        with:\n          name: \"tfrunner-review\"\n          path: |\n            " +
            std::string(kReviewReport) + "\n            " + kReviewMarkdown + "\n";
    text += "  \"review-approval\":\n";
    text += "    name: \"Approve the reviewed plans\"\n";
    text += "    needs: [\"review-plan\"]\n";
    text += "    if: " + yaml_quoted("${{ " + applies + " }}") + "\n";
    text += "    environment: \"" + std::string(kGithubReviewEnvironment) + "\"\n";
    text += "    runs-on: \"ubuntu-latest\"\n";
    text += "    steps:\n      - run: \"echo 'approved'\"\n";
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

bool github_branch_name(const std::string& branch) {
    if (branch.empty()) return false;
    for (const char c : branch) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '/';
        if (!plain) return false;
    }
    return true;
}

std::string github_workflow(const PipelineRequest& request) {
    const std::string ref = "refs/heads/" + request.branch;
    // Changes are made only by a push to (or a manual run on) the branch; everything else plans.
    const std::string applies =
        "github.ref == " + expression_string(ref) + " && github.event_name != 'pull_request'";
    std::string text = generated_by_line(request);
    text += "# A GitHub Actions workflow: one job per folder, after the folders it needs.\n";
    text += "# Regenerate it rather than edit it: check-workflow fails once it is stale.\n";
    text += "name: \"tfrunner\"\n";
    text += "\"on\":\n";
    text += "  push:\n    branches: [" + yaml_quoted(request.branch) + "]\n";
    text += "  pull_request:\n    branches: [" + yaml_quoted(request.branch) + "]\n";
    text += "  workflow_dispatch:\n";
    // One run of the branch at a time, and a waiting one replaced by a newer one: each run
    // plans every folder at its commit, which holds every change before it.
    text += "concurrency:\n";
    text += "  group: " +
            yaml_quoted(
                "${{ github.event_name == 'pull_request' && format('tfrunner-{0}', "
                "github.ref) || " +
                expression_string("tfrunner-" + request.branch) + " }}") +
            "\n";
    text += "  cancel-in-progress: false\n";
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
    const std::vector<std::string> jobs =
        job_names(folder_names, {kCheckJob, "nothing-to-run", "review-plan", "review-approval"});
    const bool changes = request.settings.action != "--plan-only";
    if (request.reviewed) text += review_jobs(request, applies);
    for (std::size_t i = 0; i < request.folders.size(); ++i) {
        const PipelineFolder& folder = request.folders[i];
        std::vector<std::string> needs;
        // A reviewed workflow's folder jobs run only after the approval.
        if (request.reviewed) needs.emplace_back("review-approval");
        for (const std::size_t need : folder.needs) needs.push_back(jobs[need]);
        if (needs.empty()) needs.emplace_back(kCheckJob);
        text += "  " + yaml_quoted(jobs[i]) + ":\n";
        text += "    name: " + value(folder.name) + "\n";
        text += "    needs: " + yaml_list(needs) + "\n";
        text += "    runs-on: \"ubuntu-latest\"\n";
        std::string env;
        if (request.settings.tf_workspace)
            env += "      TF_WORKSPACE: " + value(*request.settings.tf_workspace) + "\n";
        // The names are plain (checked by the caller): the expression is written as such.
        for (const std::string& name : request.setup.github_secrets)
            env += "      " + name + ": \"${{ secrets." + name + " }}\"\n";
        if (request.reviewed)
            env += "      TFRUNNER_DIGEST_KEY: \"${{ secrets.TFRUNNER_DIGEST_KEY }}\"\n";
        if (!env.empty()) text += "    env:\n" + env;
        text += "    steps:\n";
        text += setup_steps(request, true);
        if (request.reviewed) {
            // The approval was given for the plan job's report: only that is applied.
            text += "      - uses: \"actions/download-artifact@v4\"\n";
            text += "        with:\n          name: \"tfrunner-review\"\n";
            text += "      - run: " +
                    script_value(folder_command(request, folder.name, kPlace) + "\n", "          ");
        } else if (changes) {
            text += "      - if: " + yaml_quoted("${{ !(" + applies + ") }}") + "\n";
            text += "        run: " +
                    script_value(folder_command(request, folder.name, kPlace, "--plan-only") + "\n",
                                 "          ");
            text += "      - if: " + yaml_quoted("${{ " + applies + " }}") + "\n";
            text += "        run: " +
                    script_value(folder_command(request, folder.name, kPlace) + "\n", "          ");
        } else {
            text += "      - run: " +
                    script_value(folder_command(request, folder.name, kPlace) + "\n", "          ");
        }
        if (request.settings.json_report) {
            text += "      - if: \"${{ always() }}\"\n";
            text += "        uses: \"actions/upload-artifact@v4\"\n";
            text += "        with:\n          name: " + yaml_quoted("tfrunner-report-" + jobs[i]) +
                    "\n          path: " + value(*request.settings.json_report) + "\n";
        }
    }
    return text;
}
