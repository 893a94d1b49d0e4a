// The one-pass option parser against the getopt_long parser it replaces: every option, every
// prefix, the = forms, repeats, clusters, "--" and the errors, over generated argument lists.
// The only difference allowed is the suggestion an unknown long option now carries.

#include <gtest/gtest.h>

#include <random>

#include "app/command_line.hpp"
#include "app/options.hpp"
#include "getopt_reference_parser.inc"
// The command line as it was read before its options became one table.
#include "command_line_reference.inc"

namespace {

constexpr int kOriginal = 0;
constexpr int kEarlier = 1;

std::vector<app::OptionSpec> product_specs() {
    return {
        {"version", 'V', "", "show program's version number and exit"},
        {"repo-url", 0, "REPO_URL", "Git repository URL (overrides .env)", kOriginal},
        {"branch", 0, "BRANCH", "Git branch (overrides .env)", kOriginal},
        {"working-dir", 0, "WORKING_DIR", "Working directory path (overrides .env)", kOriginal},
        {"plan-only", 0, "", "Only run terraform plan", kOriginal},
        {"apply", 0, "", "Run terraform apply after plan", kOriginal},
        {"destroy", 0, "", "Run terraform destroy instead of apply", kOriginal},
        {"vars-file", 0, "VARS_FILE", "Path to variables file", kOriginal},
        {"auto-approve", 0, "", "Auto-approve operations", kOriginal},
        {"cleanup", 0, "", "Clean up temporary files", kOriginal},
        {"folder-indexes", 0, "FOLDER_INDEXES", "Direct folder index to run (skip menu)",
         kOriginal},
        {"create-env", 0, "", "Create sample .env file", kOriginal},
        {"launcher", 'L', "", "Executed by launcher", kOriginal},
        {"select", 0, "PATTERN",
         "Run the folders matching PATTERN, a name or shell pattern (repeatable; skip menu)",
         kEarlier},
        {"changed", 0, "", "Run the folders changed since the last run that applied every change",
         kEarlier},
        {"changed-since", 0, "REV", "Run the folders changed since the Git revision REV", kEarlier},
        {"show-folders", 0, "",
         "Print the folders (index, name, files, prerequisites, wave; tab-separated) and exit",
         kEarlier},
        {"confirm", 0, "", "Show each folder's plan and apply exactly that plan after a typed yes",
         kEarlier},
        {"jobs", 0, "JOBS", "Run up to JOBS selected folders at once (1-64, default 1)", kEarlier},
        {"json-report", 0, "JSON_REPORT", "Write a JSON report of the run to this file", kEarlier},
        {"include-dependencies", 0, "",
         "Also run what the selected folders need (plan, apply) or what needs them (destroy)",
         kEarlier},
        {"no-color", 0, "",
         "No colour in the output, Terraform's included (also when NO_COLOR is set)"},
        {"detailed-exitcode", 0, "",
         "With --plan-only: exit 2 when a folder's plan has changes, 0 when none, 1 on "
         "an error"},
        {"pipeline", 0, "ENGINE",
         "Print a CI pipeline (gitlab or github) that runs the selected folders in "
         "dependency order, and exit"},
        {"check", 0, "FILE",
         "With --pipeline: compare FILE with the pipeline, show a diff and exit 1 when it "
         "differs"},
        {"backend-config", 0, "VALUE",
         "Give each init -backend-config: a file (looked up in the folder, then its parents "
         "up to the clone) or KEY=VALUE (repeatable; overrides BACKEND_CONFIG)"},
        {"tfvars", 0, "FILE",
         "Give plan, apply and destroy -var-file FILE, looked up as --backend-config is "
         "(repeatable; overrides TFVARS)"},
    };
}

// A short option that takes a value, which the product has none of yet.
std::vector<app::OptionSpec> with_valued_short() {
    auto specs = product_specs();
    specs.push_back({"name", 'n', "NAME", "a name", kOriginal});
    specs.push_back({"nap", 0, "", "a flag sharing a prefix", kEarlier});
    return specs;
}

std::vector<reference::OptionSpec> as_reference(const std::vector<app::OptionSpec>& specs) {
    std::vector<reference::OptionSpec> converted;
    for (const auto& s : specs)
        converted.push_back({s.long_name, s.short_name, s.value_name, s.help, s.generation});
    return converted;
}

std::string without_suggestion(std::string text) {
    const std::size_t at = text.find(" (did you mean --");
    if (at == std::string::npos) return text;
    return text.erase(at, text.find("?)", at) + 2 - at);
}

// Every token the lists are made of: each long name and each of its prefixes, bare and with
// "=v" and "=", each short option alone and clustered, and the ways to go wrong.
std::vector<std::string> tokens(const std::vector<app::OptionSpec>& specs) {
    std::vector<std::string> all{"-h",  "--help", "--he",   "--help=x", "--",      "x",
                                 "-",   "",       "-q",     "--zzz",    "--zzz=1", "--=v",
                                 "-hq", "-qh",    "--aply", "-V-"};
    for (const auto& s : specs) {
        for (std::size_t length = 1; length <= s.long_name.size(); ++length) {
            const std::string written = "--" + s.long_name.substr(0, length);
            all.push_back(written);
            all.push_back(written + "=v");
            all.push_back(written + "=");
        }
        if (s.short_name != 0) {
            const std::string letter(1, s.short_name);
            all.push_back("-" + letter);
            all.push_back("-" + letter + "v");
            all.push_back("-" + letter + "h");
            all.push_back("-V" + letter);
        }
    }
    return all;
}

struct Both {
    app::OptionParser one_pass;
    reference::OptionParser getopt;
};

// The number of lists compared.
std::size_t compare(const Both& parsers, const std::vector<std::vector<std::string>>& lists) {
    for (const auto& args : lists) {
        const app::OptionParse mine = parsers.one_pass.parse(args);
        const reference::OptionParse theirs = parsers.getopt.parse(args);
        std::string shown;
        for (const auto& a : args) shown += "[" + a + "] ";
        EXPECT_EQ(static_cast<int>(mine.outcome), static_cast<int>(theirs.outcome)) << shown;
        EXPECT_EQ(without_suggestion(mine.text), theirs.text) << shown;
        EXPECT_EQ(mine.values, theirs.values) << shown;
        EXPECT_EQ(mine.occurrences, theirs.occurrences) << shown;
        if (::testing::Test::HasFailure()) return 0;
    }
    return lists.size();
}

void compare_everything(const std::vector<app::OptionSpec>& specs) {
    const Both parsers{app::OptionParser("tfrunner", "description", specs),
                       reference::OptionParser("tfrunner", "description", as_reference(specs))};
    const std::vector<std::string> all = tokens(specs);
    std::vector<std::vector<std::string>> lists{{}};
    for (const auto& a : all) lists.push_back({a});
    for (const auto& a : all)
        for (const auto& b : all) lists.push_back({a, b});
    std::mt19937 random(37);
    std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
    for (int n = 0; n < 200000; ++n) {
        std::vector<std::string> args;
        const int length = 3 + n % 4;
        for (int k = 0; k < length; ++k) args.push_back(all[pick(random)]);
        lists.push_back(args);
    }
    const std::size_t compared = compare(parsers, lists);
    std::cout << "compared " << compared << " argument lists over " << all.size() << " tokens\n";
}

TEST(OptionParserAgainstGetopt, SameResultForEveryGeneratedList) {
    compare_everything(product_specs());
}

TEST(OptionParserAgainstGetopt, SameResultWithAShortOptionThatTakesAValue) {
    compare_everything(with_valued_short());
}

bool same_options(const ParsedOptions& a, const ParsedOptions& b) {
    return a.repo_url == b.repo_url && a.branch == b.branch && a.working_dir == b.working_dir &&
           a.plan_only == b.plan_only && a.apply == b.apply && a.destroy == b.destroy &&
           a.vars_file == b.vars_file && a.auto_approve == b.auto_approve &&
           a.cleanup == b.cleanup && a.folder_indexes == b.folder_indexes &&
           a.create_env == b.create_env && a.launcher == b.launcher && a.jobs == b.jobs &&
           a.json_report == b.json_report && a.select == b.select && a.changed == b.changed &&
           a.changed_since == b.changed_since && a.show_folders == b.show_folders &&
           a.confirm == b.confirm && a.include_dependencies == b.include_dependencies &&
           a.no_color == b.no_color && a.detailed_exitcode == b.detailed_exitcode &&
           a.pipeline == b.pipeline && a.check == b.check &&
           a.backend_configs == b.backend_configs && a.tfvars_files == b.tfvars_files;
}

TEST(CommandLineAgainstTheOldOne, SameOptionsAndSameMistakes) {
    // Whole options with values of every form their checks tell apart, and their conflicts.
    const std::vector<std::vector<std::string>> pieces{{"--jobs", "0"},
                                                       {"--jobs", "64"},
                                                       {"--jobs", "+2"},
                                                       {"--jobs", "x"},
                                                       {"--jobs", "65"},
                                                       {"--folder-indexes", "-1"},
                                                       {"--folder-indexes", "x"},
                                                       {"--folder-indexes", "3"},
                                                       {"--pipeline", "gitlab"},
                                                       {"--pipeline", "github"},
                                                       {"--pipeline", "x"},
                                                       {"--check", "f"},
                                                       {"--plan-only"},
                                                       {"--apply"},
                                                       {"--destroy"},
                                                       {"--confirm"},
                                                       {"--auto-approve"},
                                                       {"--detailed-exitcode"},
                                                       {"--changed"},
                                                       {"--changed-since", "r"},
                                                       {"--select", "a"},
                                                       {"--select", "b"},
                                                       {"--show-folders"},
                                                       {"--backend-config", "k=v"},
                                                       {"--tfvars", "t"},
                                                       {"--tfvars", "u"},
                                                       {"--vars-file", "v"},
                                                       {"-V"},
                                                       {"-L"},
                                                       {"--no-color"},
                                                       {"--include-dependencies"},
                                                       {"--json-report", "j"},
                                                       {"--cleanup"},
                                                       {"--create-env"},
                                                       {"--repo-url", "u"},
                                                       {"--branch", "b"},
                                                       {"--working-dir", "w"},
                                                       {"--aply"},
                                                       {"x"}};
    std::mt19937 random(8);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::size_t compared = 0;
    for (int n = 0; n < 300000; ++n) {
        std::vector<std::string> args;
        for (int k = 0; k < 1 + n % 5; ++k) {
            const auto& piece = pieces[pick(random)];
            args.insert(args.end(), piece.begin(), piece.end());
        }
        const CommandLine mine = parse_command_line(args);
        const CommandLine theirs = old_line::parse_command_line(args);
        std::string shown;
        for (const auto& a : args) shown += "[" + a + "] ";
        ASSERT_EQ(static_cast<int>(mine.outcome), static_cast<int>(theirs.outcome)) << shown;
        ASSERT_EQ(without_suggestion(mine.text), theirs.text) << shown;
        if (mine.outcome == CommandLine::Outcome::kRun) {
            ASSERT_TRUE(same_options(mine.options, theirs.options)) << shown;
        }
        ++compared;
    }
    std::cout << "compared " << compared << " command lines\n";
}

}  // namespace
