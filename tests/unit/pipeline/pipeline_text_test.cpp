/*
 * Pins the exact text the pipeline helpers produce: quoted YAML scalars, job names, GitLab
 * resource groups, GitHub literals, unified diffs and the argument list of a tfrunner call. The
 * tests call a helper on small inputs and compare with literal output, so a changed separator,
 * suffix or header shows up as a failure. They share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "pipeline/github_workflow.hpp"
#include "pipeline/gitlab_pipeline.hpp"
#include "pipeline/job_names.hpp"
#include "pipeline/pipeline_request.hpp"
#include "pipeline/text_diff.hpp"
#include "pipeline/yaml_text.hpp"

namespace {

TEST(YamlQuoted, EscapesWhatYamlWouldNotReadBackAsItStands) {
    // Pairs of input and quoted form. Control characters are escaped by code point, not by byte:
    // the two bytes c2 85 are U+0085 and come out as \x85.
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
    // A block scalar has no escapes, so text fits only if it can stand as it is: newlines, quotes
    // and a backslash pass, a tab or U+0085 does not.
    EXPECT_TRUE(yaml_block_safe("if [ x ]; then\n  'a \"b\"' \\\nfi\n"));
    EXPECT_FALSE(yaml_block_safe("a\tb"));
    EXPECT_FALSE(yaml_block_safe("a\xc2\x85"));
}

TEST(Utf8Valid, RefusesWhatNoYamlScalarCanHold) {
    EXPECT_TRUE(utf8_valid("caf\xc3\xa9 \xf0\x9f\x98\x80"));
    // In order: a byte UTF-8 has no use for, a sequence cut short, an overlong slash, a surrogate,
    // a code point above U+10FFFF, and NUL. The length 4 keeps the NUL in the string; without it
    // the text would end at "nul" and be valid.
    for (const std::string& bad :
         {std::string("\xff"), std::string("a\xc3"), std::string("\xc0\xaf"),
          std::string("\xed\xa0\x80"), std::string("\xf4\x90\x80\x80"), std::string("nul\0", 4)})
        EXPECT_FALSE(utf8_valid(bad));
}

TEST(JobNames, SafeUniqueAndClearOfTheEnginesWords) {
    // Names clash without regard to case, so "Apps/Web" takes the suffix 3 although its letters
    // differ. A reserved word counts as already taken, hence "stages-2".
    EXPECT_EQ(job_names({"apps/web", "apps-web", "Apps/Web", "2024 [eu]", "", "stages", ".hidden"},
                        {"stages"}),
              (std::vector<std::string>{"apps-web", "apps-web-2", "Apps-Web-3", "_2024--eu-", "_",
                                        "stages-2", "_-hidden"}));
    // The third input skips "x-2", which another folder holds, and takes "x-3".
    EXPECT_EQ(job_names({"x", "x-2", "x"}, {}), (std::vector<std::string>{"x", "x-2", "x-3"}));
    EXPECT_EQ(job_names({std::string(200, 'a')}, {}).front().size(), 90U);
}

TEST(GitlabResourceGroup, KeepsWhatGitlabTakes) {
    EXPECT_EQ(gitlab_resource_group("apps/web [eu]"), "apps/web -eu-");
    // Slashes at the ends are dropped and "$" is replaced, so GitLab finds no variable to expand
    // in the name.
    EXPECT_EQ(gitlab_resource_group("/a/$CI_JOB_TOKEN/"), "a/-CI_JOB_TOKEN");
    // Nothing is left once the slash is gone, so a fixed name stands in.
    EXPECT_EQ(gitlab_resource_group("/"), "tfrunner");
}

TEST(GithubLiteral, NoTextBecomesAnExpression) {
    // The opener is swapped for an expression that evaluates to the opener itself; the rest of the
    // text stays as it was.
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
    EXPECT_EQ(carried_arguments(settings),
              (std::vector<std::string>{
                  "--apply", "--vars-file", "dev.tfvars", "--auto-approve", "--json-report",
                  "report.json", "--backend-config", "envs/dev.tfbackend", "--backend-config",
                  "bucket=acme", "--tfvars", "envs/dev.tfvars", "--tfvars", "envs/extra.tfvars"}));
    // Settings left at their defaults add no argument.
    EXPECT_EQ(carried_arguments({.action = "--plan-only"}),
              std::vector<std::string>{"--plan-only"});
}
