#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Outcome = CommandLine::Outcome;

CommandLine parse(std::vector<std::string> args) {
    return parse_command_line(args);
}

// The text with every run of blanks and line breaks made one blank: wrapping aside.
std::string flat(const std::string& text) {
    std::string result;
    std::istringstream words(text);
    for (std::string word; words >> word;) result += (result.empty() ? "" : " ") + word;
    return result;
}

TEST(CommandLine, NoArgumentsGiveDefaults) {
    const CommandLine line = parse({});
    ASSERT_EQ(line.outcome, Outcome::kRun);
    const ParsedOptions& o = line.options;
    EXPECT_FALSE(o.repo_url || o.branch || o.working_dir || o.vars_file || o.folder_indexes);
    EXPECT_FALSE(o.plan_only || o.apply || o.destroy || o.auto_approve || o.cleanup ||
                 o.create_env || o.launcher);
}

TEST(CommandLine, EveryOptionReachesItsField) {
    const CommandLine line =
        parse({"--repo-url", "u", "--branch=dev", "--working-dir", "/w", "--plan-only", "--apply",
               "--destroy", "--vars-file", "v.tfvars", "--auto-approve", "--cleanup",
               "--folder-indexes", "3", "--create-env", "-L"});
    ASSERT_EQ(line.outcome, Outcome::kRun) << line.text;
    const ParsedOptions& o = line.options;
    EXPECT_EQ(o.repo_url, "u");
    EXPECT_EQ(o.branch, "dev");
    EXPECT_EQ(o.working_dir, "/w");
    EXPECT_EQ(o.vars_file, "v.tfvars");
    EXPECT_EQ(o.folder_indexes, 3);
    EXPECT_TRUE(o.plan_only && o.apply && o.destroy && o.auto_approve && o.cleanup &&
                o.create_env && o.launcher);
}

TEST(CommandLine, PrefixesEqualsFormsAndLastOccurrence) {
    const CommandLine line =
        parse({"--dest", "--br", "a", "--branch", "b", "--folder-indexes=0", "--repo=x",
               "--launcher", "--folder-indexes", "-1", "--vars-file="});
    ASSERT_EQ(line.outcome, Outcome::kRun) << line.text;
    EXPECT_TRUE(line.options.destroy);
    EXPECT_EQ(line.options.branch, "b");
    EXPECT_EQ(line.options.repo_url, "x");
    EXPECT_EQ(line.options.folder_indexes, -1);  // a value may start with '-'
    EXPECT_EQ(line.options.vars_file, "");
    EXPECT_TRUE(line.options.launcher);
}

TEST(CommandLine, HelpListsEveryOptionInOrder) {
    for (const char* flag : {"-h", "--help", "--he"}) {
        const CommandLine line = parse({"--apply", flag, "--bogus"});
        ASSERT_EQ(line.outcome, Outcome::kHelp) << flag;
        const std::string help = flat(line.text);
        EXPECT_EQ(help.rfind("usage: tfrunner", 0), 0u);
        EXPECT_NE(help.find("Run Terraform over the folders of a Git repository: keep a clone up "
                            "to date, choose folders"),
                  std::string::npos);
        std::size_t last = help.find("-h, --help");
        ASSERT_NE(last, std::string::npos);
        for (const char* row : {"--repo-url REPO_URL",
                                "Git repository URL (overrides .env)",
                                "--branch BRANCH",
                                "Git branch (overrides .env)",
                                "--working-dir WORKING_DIR",
                                "Working directory path (overrides .env)",
                                "--plan-only",
                                "Only run terraform plan",
                                "--apply",
                                "Run terraform apply after plan",
                                "--destroy",
                                "Run terraform destroy instead of apply",
                                "--vars-file VARS_FILE",
                                "Variables file, relative to each folder; left out where a "
                                "folder has none",
                                "--auto-approve",
                                "Give apply and destroy -auto-approve (without it tfrunner "
                                "answers their question yes itself)",
                                "--cleanup",
                                "Clean up temporary files",
                                "--folder-indexes FOLDER_INDEXES",
                                "Run the one folder at this zero-based index (the text menu "
                                "counts from 1; skip menu)",
                                "--create-env",
                                "Create sample .env file",
                                "-L, --launcher",
                                "Executed by launcher"}) {
            const std::size_t at = help.find(row, last);
            ASSERT_NE(at, std::string::npos) << row;
            last = at;
        }
    }
}

struct UsageCase {
    std::vector<std::string> args;
    const char* message;
};

class UsageError : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, IsReportedWithTheUsageLine) {
    const CommandLine line = parse(GetParam().args);
    ASSERT_EQ(line.outcome, Outcome::kUsageError);
    EXPECT_EQ(line.text.rfind("usage: tfrunner [-h]", 0), 0u) << line.text;
    EXPECT_NE(line.text.find(std::string("tfrunner: error: ") + GetParam().message),
              std::string::npos)
        << line.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    testing::Values(
        UsageCase{{"--a"}, "ambiguous option: --a could match --apply, --auto-approve"},
        UsageCase{{"--bogus"}, "unrecognized arguments: --bogus"},
        UsageCase{{"-x"}, "unrecognized arguments: -x"},
        UsageCase{{"positional"}, "unrecognized arguments: positional"},
        UsageCase{{"--apply", "--", "rest"}, "unrecognized arguments: rest"},
        UsageCase{{"--branch"}, "argument --branch: expected one argument"},
        UsageCase{{"--apply=yes"}, "argument --apply: ignored explicit argument 'yes'"},
        UsageCase{{"--folder-indexes", "x"}, "argument --folder-indexes: invalid int value: 'x'"},
        UsageCase{{"--folder-indexes", "1.5"},
                  "argument --folder-indexes: invalid int value: '1.5'"},
        UsageCase{{"--folder-indexes", ""}, "argument --folder-indexes: invalid int value: ''"},
        UsageCase{{"--folder-indexes", "99999999999"},
                  "argument --folder-indexes: invalid int value: '99999999999'"},
        UsageCase{{"--select", "a", "--folder-indexes", "0"},
                  "argument --select: not allowed with --folder-indexes"},
        UsageCase{{"--folder-indexes=0", "--changed"},
                  "argument --changed: not allowed with --folder-indexes"},
        UsageCase{{"--changed-since", "v1", "--folder-indexes=0"},
                  "argument --changed-since: not allowed with --folder-indexes"},
        UsageCase{{"--changed", "--changed-since=v1"},
                  "argument --changed: not allowed with --changed-since"},
        UsageCase{{"--changed-since"}, "argument --changed-since: expected one argument"},
        UsageCase{{"--s", "x"}, "ambiguous option: --s could match --select, --show-folders"},
        UsageCase{{"--folder-indexes", "1x"}, "argument --folder-indexes: invalid int value: '1x'"},
        UsageCase{{"--jobs", "0"},
                  "argument --jobs: invalid value: '0' (a whole number from 1 to 64)"},
        UsageCase{{"--jobs", "65"},
                  "argument --jobs: invalid value: '65' (a whole number from 1 to 64)"},
        UsageCase{{"--jobs", "-1"},
                  "argument --jobs: invalid value: '-1' (a whole number from 1 to 64)"},
        UsageCase{{"--jobs", "two"},
                  "argument --jobs: invalid value: 'two' (a whole number from 1 to 64)"},
        UsageCase{{"--jobs="}, "argument --jobs: invalid value: '' (a whole number from 1 to 64)"},
        UsageCase{{"--detailed-exitcode"},
                  "argument --detailed-exitcode: only allowed with --plan-only"},
        UsageCase{{"--apply", "--detailed-exitcode"},
                  "argument --detailed-exitcode: only allowed with --plan-only"},
        UsageCase{{"--c"}, "ambiguous option: --c could match --cleanup, --create-env"},
        UsageCase{{"--apply", "--c", "-h"},
                  "ambiguous option: --c could match --cleanup, --create-env"},
        UsageCase{{"--no-color=yes"}, "argument --no-color: ignored explicit argument 'yes'"},
        // A mistyped long option is told the nearest one: a letter left out, one too many, two
        // swapped, a blank where a dash goes.
        UsageCase{{"--aply"}, "unrecognized arguments: --aply (did you mean --apply?)"},
        UsageCase{{"--destory"}, "unrecognized arguments: --destory (did you mean --destroy?)"},
        UsageCase{{"--jobss=2"}, "unrecognized arguments: --jobss=2 (did you mean --jobs?)"},
        UsageCase{{"--repourl", "u"},
                  "unrecognized arguments: --repourl (did you mean --repo-url?)"},
        UsageCase{{"--hlep"}, "unrecognized arguments: --hlep (did you mean --help?)"}));

// The help asked for before a mistake wins, as it does before an unknown option.
TEST(CommandLine, HelpBeforeAnAmbiguousPrefixStillShowsTheHelp) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h", "--c"}, {"--help", "--="}, {"-h", "--bogus"}}) {
        EXPECT_EQ(parse(args).outcome, Outcome::kHelp) << args[1];
    }
}

// A usage error shows one short line of usage, not every option.
TEST(CommandLine, UsageErrorStartsWithOneShortLine) {
    const CommandLine line = parse({"--bogus"});
    ASSERT_EQ(line.outcome, Outcome::kUsageError);
    EXPECT_EQ(line.text,
              "usage: tfrunner [-h] [-V] [OPTION]...\ntfrunner: error: unrecognized arguments: "
              "--bogus\n");
}

// Every prefix of every original option (down to the shortest unambiguous one) keeps naming it
// now that newer options share some of those prefixes; a newer option is reached by its full
// name or a prefix no older option has.
TEST(CommandLine, EveryOlderPrefixKeepsItsOption) {
    const std::vector<std::pair<std::string, std::string>> shortest{
        {"repo-url", "r"}, {"branch", "b"},         {"working-dir", "w"}, {"plan-only", "p"},
        {"apply", "ap"},   {"destroy", "d"},        {"vars-file", "v"},   {"auto-approve", "au"},
        {"cleanup", "cl"}, {"folder-indexes", "f"}, {"create-env", "cr"}, {"launcher", "l"}};
    for (const auto& [name, least] : shortest) {
        for (std::size_t length = least.size(); length <= name.size(); ++length) {
            const std::string written = "--" + name.substr(0, length);
            const bool takes_value = name == "repo-url" || name == "branch" ||
                                     name == "working-dir" || name == "vars-file" ||
                                     name == "folder-indexes";
            std::vector<std::string> args{written};
            if (takes_value) args.emplace_back("7");
            const CommandLine line = parse(args);
            ASSERT_EQ(line.outcome, Outcome::kRun) << written << ": " << line.text;
            const ParsedOptions& o = line.options;
            const std::optional<std::string> seven = std::string("7");
            const bool reached =
                (name == "repo-url" && o.repo_url == seven) ||
                (name == "branch" && o.branch == seven) ||
                (name == "working-dir" && o.working_dir == seven) ||
                (name == "plan-only" && o.plan_only) || (name == "apply" && o.apply) ||
                (name == "destroy" && o.destroy) || (name == "vars-file" && o.vars_file == seven) ||
                (name == "auto-approve" && o.auto_approve) || (name == "cleanup" && o.cleanup) ||
                (name == "folder-indexes" && o.folder_indexes == 7) ||
                (name == "create-env" && o.create_env) || (name == "launcher" && o.launcher);
            EXPECT_TRUE(reached) << written << " did not name --" << name;
            EXPECT_FALSE(o.no_color || o.detailed_exitcode) << written;
        }
    }
    for (const char* help : {"--h", "--he", "--hel", "--help"})
        EXPECT_EQ(parse({help}).outcome, Outcome::kHelp);
    // "--de" named --destroy, so it still does; --detailed-exitcode needs "--det" at least.
    EXPECT_TRUE(parse({"--de"}).options.destroy);
    EXPECT_FALSE(parse({"--de"}).options.detailed_exitcode);
    EXPECT_TRUE(parse({"--plan-only", "--det"}).options.detailed_exitcode);
    EXPECT_FALSE(parse({"--plan-only", "--det"}).options.destroy);
    // "--v" and "--ve" are not the same story: --v named --vars-file, "--ve" only --version.
    EXPECT_EQ(parse({"--ve"}).outcome, Outcome::kVersion);
    EXPECT_EQ(parse({"--version"}).outcome, Outcome::kVersion);
    EXPECT_EQ(parse({"-V"}).outcome, Outcome::kVersion);
    EXPECT_TRUE(parse({"--n"}).options.no_color);
    EXPECT_TRUE(parse({"--no-color"}).options.no_color);
    // --fo named --folder-indexes before --force-color existed: the newer one starts at --for.
    EXPECT_EQ(parse({"--fo", "2"}).options.folder_indexes, 2);
    EXPECT_FALSE(parse({"--fo", "2"}).options.force_color);
    EXPECT_TRUE(parse({"--for"}).options.force_color);
    EXPECT_TRUE(parse({"--force-color"}).options.force_color);
    // Options added later keep their own prefixes too.
    EXPECT_TRUE(parse({"--sh"}).options.show_folders);
    EXPECT_EQ(parse({"--jo", "3"}).options.jobs, 3);
    // A value that looks like an option is a value, not resolved as one.
    EXPECT_EQ(parse({"--branch", "--de"}).options.branch, "--de");
    EXPECT_FALSE(parse({"--branch", "--de"}).options.destroy);
}

// The help fits the width it is given, every option's text kept whole and in order.
TEST(CommandLine, HelpFitsTheWidth) {
    for (const std::size_t width : {80u, 60u, 132u}) {
        const std::string help = help_for_width(width);
        std::size_t start = 0;
        while (start < help.size()) {
            const std::size_t end = help.find('\n', start);
            const std::string row = help.substr(start, end - start);
            EXPECT_LE(row.size(), width) << row;
            start = end + 1;
        }
        const std::string words = flat(help);
        EXPECT_NE(
            words.find("Run the folders changed since the last run that applied every change"),
            std::string::npos);
        EXPECT_LT(words.find("--version"), words.find("--repo-url REPO_URL Git repository URL"));
    }
}

// The shortest prefixes users may rely on keep naming the same option whatever options are added.
TEST(CommandLine, ExistingShortPrefixesStillResolve) {
    const CommandLine line = parse({"--r", "u", "--b", "dev", "--w", "/w", "--p", "--d", "--v",
                                    "x.tfvars", "--au", "--cl", "--f", "2", "--l", "--ap"});
    ASSERT_EQ(line.outcome, Outcome::kRun) << line.text;
    const ParsedOptions& o = line.options;
    EXPECT_EQ(o.repo_url, "u");
    EXPECT_EQ(o.branch, "dev");
    EXPECT_EQ(o.working_dir, "/w");
    EXPECT_EQ(o.vars_file, "x.tfvars");
    EXPECT_EQ(o.folder_indexes, 2);
    EXPECT_TRUE(o.plan_only && o.destroy && o.auto_approve && o.cleanup && o.launcher && o.apply);
    EXPECT_FALSE(o.create_env || o.changed || o.show_folders);
    EXPECT_TRUE(parse({"--cr"}).options.create_env);
    EXPECT_TRUE(parse({"--de"}).options.destroy);  // not --detailed-exitcode
    EXPECT_EQ(parse({"--h"}).outcome, Outcome::kHelp);
}

// --backend-config and --tfvars repeat in order; --b stays --branch beside --backend-config, and
// an abbreviation in an option's value place is the value.
TEST(CommandLine, EnvironmentFilesRepeatAndLeaveBranchItsAbbreviation) {
    const CommandLine line = parse({"--backend-config", "envs/dev.tfbackend", "--b", "dev",
                                    "--backend-config=bucket=acme", "--tfvars", "a.tfvars",
                                    "--tfv=b.tfvars", "--vars-file", "--b", "--backend", "x"});
    ASSERT_EQ(line.outcome, Outcome::kRun) << line.text;
    const ParsedOptions& o = line.options;
    EXPECT_EQ(o.branch, "dev");
    EXPECT_EQ(o.vars_file, "--b");
    EXPECT_EQ(o.backend_configs,
              (std::vector<std::string>{"envs/dev.tfbackend", "bucket=acme", "x"}));
    EXPECT_EQ(o.tfvars_files, (std::vector<std::string>{"a.tfvars", "b.tfvars"}));
    EXPECT_TRUE(parse({}).options.backend_configs.empty());
}

TEST(CommandLine, SelectRepeatsInOrderAndTheOtherChoosersReachTheirFields) {
    const CommandLine line = parse({"--select", "apps/*", "--show-folders", "--select=network",
                                    "--changed-since", "origin/main~3", "--select", "apps/*"});
    ASSERT_EQ(line.outcome, Outcome::kRun) << line.text;
    EXPECT_EQ(line.options.select, (std::vector<std::string>{"apps/*", "network", "apps/*"}));
    EXPECT_EQ(line.options.changed_since, "origin/main~3");
    EXPECT_TRUE(line.options.show_folders);
    EXPECT_FALSE(line.options.changed);
    EXPECT_TRUE(parse({"--changed"}).options.changed);
    EXPECT_TRUE(parse({}).options.select.empty());
}

}  // namespace

// --pipeline shares "--p" with --plan-only, which keeps it; a value is never rewritten.
TEST(CommandLine, PipelineOptions) {
    CommandLine line = parse({"--p", "--pi", "github", "--check=.github/workflows/t.yml"});
    ASSERT_EQ(line.outcome, Outcome::kRun) << line.text;
    EXPECT_TRUE(line.options.plan_only);
    EXPECT_EQ(line.options.pipeline, "github");
    EXPECT_EQ(line.options.check, ".github/workflows/t.yml");
    line = parse({"--select", "--p", "--p=x"});
    EXPECT_EQ(line.outcome, Outcome::kUsageError);
    EXPECT_NE(line.text.find("argument --plan-only: ignored explicit argument 'x'"),
              std::string::npos)
        << line.text;
    line = parse({"--select", "--p", "--apply", "--pipeline", "gitlab"});
    ASSERT_EQ(line.outcome, Outcome::kRun) << line.text;
    EXPECT_EQ(line.options.select, std::vector<std::string>{"--p"});
    EXPECT_FALSE(line.options.plan_only);
    line = parse({"--select", "--", "--p"});
    ASSERT_EQ(line.outcome, Outcome::kRun) << line.text;
    EXPECT_EQ(line.options.select, std::vector<std::string>{"--"});
    EXPECT_TRUE(line.options.plan_only);
    for (const auto& [args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--pipeline", "gitlab"},
              "argument --pipeline: needs --plan-only, --apply or --destroy"},
             {{"--pipeline", "jenkins", "--apply"},
              "argument --pipeline: invalid choice: 'jenkins'"},
             {{"--check", "f", "--apply"},
              "argument --check: only allowed with argument --pipeline"},
             {{"--pipeline", "github", "--apply", "--changed"},
              "not allowed with argument --changed"},
             {{"--pipeline", "gitlab", "--apply", "--show-folders"},
              "not allowed with argument --show-folders"}}) {
        line = parse(args);
        EXPECT_EQ(line.outcome, Outcome::kUsageError) << error;
        EXPECT_NE(line.text.find(error), std::string::npos) << line.text;
    }
}

// The options of pinned CI jobs: full names, never a prefix an older option had.
TEST(CommandLine, CheckoutCommitExactNamesAndWaitLock) {
    CommandLine line = parse({"--checkout", "/ci/p", "--commit", "ABCdef12", "--select-exact",
                              "env[1]", "--select-exact=a b", "--wait-lock", "--apply"});
    ASSERT_EQ(line.outcome, Outcome::kRun) << line.text;
    EXPECT_EQ(line.options.checkout, "/ci/p");
    EXPECT_EQ(line.options.commit, "ABCdef12");
    EXPECT_EQ(line.options.select_exact, (std::vector<std::string>{"env[1]", "a b"}));
    EXPECT_TRUE(line.options.select.empty());
    EXPECT_EQ(line.options.wait_lock_seconds, kDefaultWaitLockSeconds);
    EXPECT_EQ(parse({"--wait-lock=0"}).options.wait_lock_seconds, 0);
    EXPECT_FALSE(parse({}).options.wait_lock_seconds);

    // Older options keep every prefix they had.
    EXPECT_EQ(parse({"--select", "x"}).options.select, std::vector<std::string>{"x"});
    EXPECT_EQ(parse({"--sel", "x"}).options.select, std::vector<std::string>{"x"});
    EXPECT_EQ(parse({"--select-", "x"}).options.select_exact, std::vector<std::string>{"x"});
    EXPECT_TRUE(parse({"--co"}).options.confirm);
    EXPECT_EQ(parse({"--pipeline", "gitlab", "--apply", "--che", "f"}).options.check, "f");
    EXPECT_EQ(parse({"--pipeline", "gitlab", "--apply", "--check", "f"}).options.check, "f");
    EXPECT_EQ(parse({"--checko", "d"}).options.checkout, "d");
    EXPECT_EQ(parse({"--com", "abcd"}).options.commit, "abcd");
    EXPECT_EQ(parse({"--w", "d"}).options.working_dir, "d");
    EXPECT_EQ(parse({"--t", "f"}).options.tfvars_files, std::vector<std::string>{"f"});

    for (const auto& [args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--commit", "abc"}, "argument --commit: invalid value: 'abc'"},
             {{"--commit", "main"}, "argument --commit: invalid value: 'main'"},
             {{"--commit", std::string(65, 'a')}, "argument --commit: invalid value"},
             {{"--checkout", ""}, "argument --checkout: expected a directory"},
             {{"--checkout", "d", "--changed"},
              "argument --changed: not allowed with --checkout (its base lives in tfrunner's "
              "own clone); use --changed-since REV"},
             {{"--select-exact", "a", "--folder-indexes", "0"},
              "argument --select-exact: not allowed with --folder-indexes"},
             {{"--wait-lock", "30"}, "unrecognized arguments: 30"},
             {{"--wait-lock=-1"}, "argument --wait-lock: invalid value: '-1'"},
             {{"--wait-lock=86401"}, "argument --wait-lock: invalid value: '86401'"},
             {{"--terraform-version", "1.11.4"},
              "argument --terraform-version: only allowed with --pipeline"},
             {{"--pipeline", "github", "--apply", "--terraform-version", "~> 1.11"},
              "is Terraform's constraint syntax"},
             {{"--tfrunner-install", "x"}, "argument --tfrunner-install: only allowed with"},
             {{"--pipeline", "gitlab", "--apply", "--github-secret", "TOKEN"},
              "argument --github-secret: only allowed with --pipeline github"},
             {{"--pipeline", "github", "--apply", "--github-secret", "A-B"},
              "argument --github-secret: invalid name: 'A-B'"},
             {{"--pipeline", "github", "--apply", "--github-secret", "GITHUB_TOKEN"},
              "argument --github-secret: invalid name: 'GITHUB_TOKEN'"},
             {{"--pipeline", "github", "--apply", "--github-secret", "1X"},
              "argument --github-secret: invalid name: '1X'"}}) {
        line = parse(args);
        EXPECT_EQ(line.outcome, Outcome::kUsageError) << error;
        EXPECT_NE(line.text.find(error), std::string::npos) << line.text;
    }
}
