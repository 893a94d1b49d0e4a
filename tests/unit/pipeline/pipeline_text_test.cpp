/*
 * Pins the text that pipeline generation emits, where one wrong character changes what GitLab,
 * GitHub or a YAML reader makes of it. The small helpers for quoting, names, literals and diffs
 * are compared with full expected strings. The fan-in test works the other way round: it builds a
 * request, generates a GitLab pipeline and reads the jobs and needs back through gitlab_jobs, so
 * it checks the shape of the graph and not its wording. The last test covers the arguments carried
 * into a job's tfrunner call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "pipeline/github_workflow.hpp"
#include "pipeline/gitlab_pipeline.hpp"
#include "pipeline/job_names.hpp"
#include "pipeline/pipeline_request.hpp"
#include "pipeline/text_diff.hpp"
#include "pipeline/yaml_text.hpp"

namespace {

TEST(YamlQuoted, EscapesWhatYamlWouldNotReadBackAsItStands) {
    // Control characters are escaped by code point, not by UTF-8 byte: U+0085 is the two bytes c2
    // 85 and comes out as \x85. The line and paragraph separators have YAML escapes of their own,
    // \L and \P.
    const std::pair<std::string, std::string> cases[] = {
        {"apps/web", "\"apps/web\""},
        {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
        {"line\nbreak\ttab\r", "\"line\\nbreak\\ttab\\r\""},
        {"esc\x1b[31m del\x7f", "\"esc\\x1b[31m del\\x7f\""},
        {"nel\xc2\x85 c1\xc2\x9b", "\"nel\\x85 c1\\x9b\""},
        {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "\"ls\\Lps\\P\""},
        {"bom\xef\xbb\xbf", "\"bom\\ufeff\""},
        {"caf\xc3\xa9: #x", "\"caf\xc3\xa9: #x\""},  // UTF-8, ":" and "#" stay
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(yaml_quoted(text), quoted) << text;
    // A block scalar has no escapes, so its text must go in as it stands. Quotes, backslashes and
    // newlines pass; a tab or U+0085 is refused.
    EXPECT_TRUE(yaml_block_safe("if [ x ]; then\n  'a \"b\"' \\\nfi\n"));
    EXPECT_FALSE(yaml_block_safe("a\tb"));
    EXPECT_FALSE(yaml_block_safe("a\xc2\x85"));
}

TEST(Utf8Valid, RefusesWhatNoYamlScalarCanHold) {
    EXPECT_TRUE(utf8_valid("caf\xc3\xa9 \xf0\x9f\x98\x80"));
    // In order: a byte UTF-8 does not use, a sequence cut short, an overlong slash, the surrogate
    // U+D800, a code point past U+10FFFF, and NUL. The explicit length 4 keeps the NUL, where a
    // plain literal would end.
    for (const std::string& bad :
         {std::string("\xff"), std::string("a\xc3"), std::string("\xc0\xaf"),
          std::string("\xed\xa0\x80"), std::string("\xf4\x90\x80\x80"), std::string("nul\0", 4)})
        EXPECT_FALSE(utf8_valid(bad));
}

TEST(JobNames, SafeUniqueAndClearOfTheEnginesWords) {
    // Names that differ only in case clash: Apps/Web becomes Apps-Web, finds apps-web and
    // apps-web-2 taken, and gets -3. A leading digit or dash is put behind an underscore, an empty
    // name becomes that underscore alone, and a reserved word counts as taken.
    EXPECT_EQ(job_names({"apps/web", "apps-web", "Apps/Web", "2024 [eu]", "", "stages", ".hidden"},
                        {"stages"}),
              (std::vector<std::string>{"apps-web", "apps-web-2", "Apps-Web-3", "_2024--eu-", "_",
                                        "stages-2", "_-hidden"}));
    // The suffix counts on until a name is free: the second x finds x-2 in use and becomes x-3.
    EXPECT_EQ(job_names({"x", "x-2", "x"}, {}), (std::vector<std::string>{"x", "x-2", "x-3"}));
    EXPECT_EQ(job_names({std::string(200, 'a')}, {}).front().size(), 90U);
}

TEST(GitlabResourceGroup, KeepsWhatGitlabTakes) {
    EXPECT_EQ(gitlab_resource_group("apps/web [eu]"), "apps/web -eu-");
    // Replacing the dollar sign keeps the text from naming a CI variable. Slashes at both ends are
    // trimmed, and where nothing is left, as in the next case, a fixed name is used.
    EXPECT_EQ(gitlab_resource_group("/a/$CI_JOB_TOKEN/"), "a/-CI_JOB_TOKEN");
    EXPECT_EQ(gitlab_resource_group("/"), "tfrunner");
}

TEST(GithubLiteral, NoTextBecomesAnExpression) {
    // Each opener is swapped for an expression whose value is the opener itself, so the text reads
    // as before once evaluated. A closing pair alone starts nothing and stays.
    EXPECT_EQ(github_literal("a ${{ secrets.X }} ${{"), "a ${{ '${{' }} secrets.X }} ${{ '${{' }}");
    EXPECT_EQ(github_literal("$ {{ plain }}"), "$ {{ plain }}");
}

TEST(UnifiedDiff, HunksWithContextAndNothingForEqualTexts) {
    EXPECT_EQ(unified_diff("a\nb\n", "a\nb\n", "old", "new"), "");
    const std::string old_text = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n";
    const std::string new_text = "1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n";
    EXPECT_EQ(unified_diff(old_text, new_text, "file.yml", "generated"),
              "--- file.yml\n+++ generated\n"
              "@@ -1,6 +1,6 @@\n 1\n 2\n-3\n+three\n 4\n 5\n 6\n"
              "@@ -12,3 +12,4 @@\n 12\n 13\n 14\n+15\n");
    EXPECT_EQ(unified_diff("", "a\n", "old", "new"), "--- old\n+++ new\n@@ -0,0 +1,1 @@\n+a\n");
}

// The names in each "needs:" line of a GitLab pipeline, and the jobs it defines.
struct GitlabJobs {
    std::vector<std::vector<std::string>> needs;
    std::vector<std::string> jobs;
};

// Works line by line and is no YAML parser: a job must be a quoted key in the first column, its
// needs must stand on one line indented by two spaces, and names must hold no quotes.
GitlabJobs gitlab_jobs(const std::string& text) {
    GitlabJobs found;
    std::size_t start = 0;
    while (start < text.size()) {
        // On a last line without a newline find returns npos, which min turns into the end of the
        // text.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Subtracting 3 drops both quotes and the colon: the key for f0 is 5 characters long,
        // which leaves 2.
        if (line.size() > 2 && line.front() == '"' && line.ends_with("\":"))
            found.jobs.push_back(line.substr(1, line.size() - 3));
        if (!line.starts_with("  needs: [")) continue;
        std::vector<std::string> names;
        // q stands on an opening quote and close on its partner. Moving q to close makes the next
        // search start behind the finished name.
        for (std::size_t q = line.find('"'); q != std::string::npos; q = line.find('"', q + 1)) {
            const std::size_t close = line.find('"', q + 1);
            names.push_back(line.substr(q + 1, close - q - 1));
            q = close;
        }
        found.needs.push_back(names);
    }
    return found;
}

// Past GitLab's 50 needs, jobs that only wait take the needs, 50 at most each, in as many
// levels as it takes (2600 needs: 52 waiting jobs, then 2 above them); every folder is still
// waited for exactly once.
TEST(GitlabPipeline, FanInKeepsEveryJobWithinFiftyNeeds) {
    for (const auto& [count, waits] :
         std::vector<std::pair<std::size_t, std::size_t>>{{50, 0}, {51, 2}, {100, 2}, {2600, 54}}) {
        PipelineRequest request;
        request.settings.action = "--apply";
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < count; ++i) {
            // Prerequisites are positions in request.folders, so these folders go in before z and
            // their indices run from 0 to count - 1.
            request.folders.push_back({"f" + std::to_string(i), {}});
            all.push_back(i);
        }
        request.folders.push_back({"z", all});
        const GitlabJobs got = gitlab_jobs(gitlab_pipeline(request));
        std::map<std::string, int> named;
        for (const auto& needs : got.needs) {
            EXPECT_LE(needs.size(), kGitlabMaxNeeds) << count;
            for (const auto& name : needs) ++named[name];
        }
        EXPECT_EQ(std::count_if(got.jobs.begin(), got.jobs.end(),
                                [](const std::string& job) { return job.starts_with("z-wait-"); }),
                  static_cast<std::ptrdiff_t>(waits))
            << count;
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(named["f" + std::to_string(i)], 1) << count << " f" << i;
        // The waiting jobs are named once too, so each feeds a single job above it and the levels
        // form a tree.
        for (const auto& [name, times] : named) EXPECT_EQ(times, 1) << name;
    }
}

}  // namespace

// Every setting a job needs reaches its tfrunner call, in the order tfrunner's help lists
// them, with repeated options kept in the order given.
TEST(CarriedArguments, EverySettingInHelpOrder) {
    const CarriedSettings settings{.action = "--apply",
                                   .vars_file = "dev.tfvars",
                                   .auto_approve = true,
                                   .json_report = "report.json",
                                   .tf_workspace = "dev",
                                   .backend_configs = {"envs/dev.tfbackend", "bucket=acme"},
                                   .tfvars_files = {"envs/dev.tfvars", "envs/extra.tfvars"}};
    // A flag and its value are separate elements, and a repeated option brings its flag again.
    // tf_workspace is set as well, but no argument carries it.
    EXPECT_EQ(carried_arguments(settings),
              (std::vector<std::string>{
                  "--apply", "--vars-file", "dev.tfvars", "--auto-approve", "--json-report",
                  "report.json", "--backend-config", "envs/dev.tfbackend", "--backend-config",
                  "bucket=acme", "--tfvars", "envs/dev.tfvars", "--tfvars", "envs/extra.tfvars"}));
    EXPECT_EQ(carried_arguments({.action = "--plan-only"}),
              std::vector<std::string>{"--plan-only"});
}
