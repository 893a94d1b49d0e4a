#include "app/command_line.hpp"

#include <charconv>
#include <string_view>

#include "ui/dialog.hpp"
#include "app/options.hpp"

namespace {

const platform::OptionParser& parser() {
    static const platform::OptionParser instance(
        "tfrunner",
        std::string("Terraform Repository Runner with Subfolder Menu, Git Update, .env Support, ") +
            platform::kDialogFacilityName + ", Elapsed Time, and Progress Tracking",
        {
            {"repo-url", 0, "REPO_URL", "Git repository URL (overrides .env)"},
            {"branch", 0, "BRANCH", "Git branch (overrides .env)"},
            {"working-dir", 0, "WORKING_DIR", "Working directory path (overrides .env)"},
            {"plan-only", 0, "", "Only run terraform plan"},
            {"apply", 0, "", "Run terraform apply after plan"},
            {"destroy", 0, "", "Run terraform destroy instead of apply"},
            {"vars-file", 0, "VARS_FILE", "Path to variables file"},
            {"auto-approve", 0, "", "Auto-approve operations"},
            {"cleanup", 0, "", "Clean up temporary files"},
            {"folder-indexes", 0, "FOLDER_INDEXES", "Direct folder index to run (skip menu)"},
            {"create-env", 0, "", "Create sample .env file"},
            {"launcher", 'L', "", "Executed by launcher"},
            {"select", 0, "PATTERN",
             "Run the folders matching PATTERN, a name or shell pattern (repeatable; skip menu)"},
            {"changed", 0, "", "Run the folders changed by the commits this run's pull brought in"},
            {"changed-since", 0, "REV", "Run the folders changed since the Git revision REV"},
            {"show-folders", 0, "",
             "Print the folders (index, name, files, prerequisites, wave; tab-separated) and exit"},
            {"confirm", 0, "",
             "Show each folder's plan and apply exactly that plan after a typed yes"},
            {"jobs", 0, "JOBS", "Run up to JOBS selected folders at once (1-64, default 1)"},
            {"json-report", 0, "JSON_REPORT", "Write a JSON report of the run to this file"},
            {"include-dependencies", 0, "",
             "Also run what the selected folders need (plan, apply) or what needs them (destroy)"},
        });
    return instance;
}

// A whole number with an optional sign, in the range of int.
std::optional<int> parse_index(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Ways of choosing folders that exclude each other; empty when there is no conflict.
std::string conflicting_choice(const ParsedOptions& o) {
    if (o.changed && o.changed_since) return "argument --changed: not allowed with --changed-since";
    const bool given_index = o.folder_indexes.has_value();
    if (!o.select.empty() && given_index)
        return "argument --select: not allowed with --folder-indexes";
    if (o.changed && given_index) return "argument --changed: not allowed with --folder-indexes";
    if (o.changed_since && given_index)
        return "argument --changed-since: not allowed with --folder-indexes";
    return {};
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    const platform::OptionParse parse = parser().parse(args);
    CommandLine result;
    if (parse.outcome == platform::OptionParse::Outcome::kHelp) {
        result.outcome = CommandLine::Outcome::kHelp;
        result.text = parse.text;
        return result;
    }
    if (parse.outcome == platform::OptionParse::Outcome::kUsageError) {
        result.outcome = CommandLine::Outcome::kUsageError;
        result.text = parse.text;
        return result;
    }
    auto text = [&](const char* name) -> std::optional<std::string> {
        const auto it = parse.values.find(name);
        if (it == parse.values.end()) return std::nullopt;
        return it->second;
    };
    auto flag = [&](const char* name) { return parse.values.count(name) != 0; };

    ParsedOptions& o = result.options;
    o.repo_url = text("repo-url");
    o.branch = text("branch");
    o.working_dir = text("working-dir");
    o.plan_only = flag("plan-only");
    o.apply = flag("apply");
    o.destroy = flag("destroy");
    o.vars_file = text("vars-file");
    o.auto_approve = flag("auto-approve");
    o.cleanup = flag("cleanup");
    o.create_env = flag("create-env");
    o.launcher = flag("launcher");
    o.json_report = text("json-report");
    if (const auto jobs = text("jobs")) {
        const std::optional<int> value = parse_index(*jobs);
        if (!value || *value < 1 || *value > kMaxJobs) {
            result.outcome = CommandLine::Outcome::kUsageError;
            result.text = parser().usage_error("argument --jobs: invalid value: '" + *jobs +
                                               "' (a whole number from 1 to 64)");
            return result;
        }
        o.jobs = *value;
    }
    if (const auto patterns = parse.occurrences.find("select"); patterns != parse.occurrences.end())
        o.select = patterns->second;
    o.changed = flag("changed");
    o.changed_since = text("changed-since");
    o.show_folders = flag("show-folders");
    o.confirm = flag("confirm");
    o.include_dependencies = flag("include-dependencies");
    if (o.confirm && o.auto_approve) {
        result.outcome = CommandLine::Outcome::kUsageError;
        result.text =
            parser().usage_error("argument --confirm: not allowed with argument --auto-approve");
        return result;
    }
    // Each review asks on the one terminal; concurrent folders would ask over each other.
    if (o.confirm && o.jobs > 1) {
        result.outcome = CommandLine::Outcome::kUsageError;
        result.text =
            parser().usage_error("argument --jobs: only 1 is allowed with argument --confirm");
        return result;
    }
    if (const auto index = text("folder-indexes")) {
        o.folder_indexes = parse_index(*index);
        if (!o.folder_indexes) {
            result.outcome = CommandLine::Outcome::kUsageError;
            result.text = parser().usage_error("argument --folder-indexes: invalid int value: '" +
                                               *index + "'");
            return result;
        }
    }
    if (const std::string conflict = conflicting_choice(o); !conflict.empty()) {
        result.outcome = CommandLine::Outcome::kUsageError;
        result.text = parser().usage_error(conflict);
    }
    return result;
}
