#include "app/command_line.hpp"

#include <charconv>
#include <string_view>

#include "app/options.hpp"
#include "ui/dialog.hpp"

namespace {

// A prefix keeps naming the option it named before later options existed: first among the
// original options, then among those added before this release, then among all.
constexpr int kOriginal = 0;
constexpr int kEarlier = 1;

const platform::OptionParser& parser() {
    static const platform::OptionParser instance(
        "tfrunner",
        std::string("Terraform Repository Runner with Subfolder Menu, Git Update, .env Support, ") +
            platform::kDialogFacilityName + ", Elapsed Time, and Progress Tracking",
        {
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
            {"changed", 0, "",
             "Run the folders changed since the last run that applied every change", kEarlier},
            {"changed-since", 0, "REV", "Run the folders changed since the Git revision REV",
             kEarlier},
            {"show-folders", 0, "",
             "Print the folders (index, name, files, prerequisites, wave; tab-separated) and exit",
             kEarlier},
            {"confirm", 0, "",
             "Show each folder's plan and apply exactly that plan after a typed yes", kEarlier},
            {"jobs", 0, "JOBS", "Run up to JOBS selected folders at once (1-64, default 1)",
             kEarlier},
            {"json-report", 0, "JSON_REPORT", "Write a JSON report of the run to this file",
             kEarlier},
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
            {"output-limit", 0, "MIB",
             "Keep at most MIB MiB of each Terraform step's standard output on disk, its first "
             "and last half (default 128; never more than a quarter of the free space there; a "
             "--confirm plan is kept whole or not applied; overrides TFRUNNER_OUTPUT_LIMIT)"},
            {"spool-dir", 0, "DIR",
             "Keep Terraform's output files in DIR instead of the working directory: on another "
             "file system they never take the room of the local states (overrides "
             "TFRUNNER_SPOOL_DIR)"},
            {"remove-local-state", 0, "",
             "Clean up as --cleanup does, removing also the local Terraform state that Git does "
             "not track (terraform.tfstate, its backup, terraform.tfstate.d/, *.tfstate), which "
             "exists nowhere else"},
            {"fail-on-lost-output", 0, "",
             "Exit with status 1 when standard output could not be written (other than a "
             "closed pipe)"},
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

// --pipeline and --check with what they cannot go with; empty when they fit.
std::string pipeline_mistake(const ParsedOptions& o) {
    if (o.check && !o.pipeline) return "argument --check: only allowed with argument --pipeline";
    if (!o.pipeline) return {};
    if (*o.pipeline != "gitlab" && *o.pipeline != "github")
        return "argument --pipeline: invalid choice: '" + *o.pipeline +
               "' (choose from 'gitlab', 'github')";
    if (o.show_folders) return "argument --pipeline: not allowed with argument --show-folders";
    if (o.confirm) return "argument --pipeline: not allowed with argument --confirm";
    // A committed workflow holds every folder; each of its jobs looks for changes itself.
    if (*o.pipeline == "github" && (o.changed || o.changed_since))
        return std::string("argument --pipeline github: not allowed with argument ") +
               (o.changed ? "--changed" : "--changed-since");
    // A job has no one to ask for the action.
    if (!o.plan_only && !o.apply && !o.destroy)
        return "argument --pipeline: needs --plan-only, --apply or --destroy for its jobs";
    return {};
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

std::string help_for_width(std::size_t width) {
    return parser().help_text(width);
}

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
    if (flag("version")) {
        result.outcome = CommandLine::Outcome::kVersion;
        return result;
    }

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
    o.no_color = flag("no-color");
    o.detailed_exitcode = flag("detailed-exitcode");
    if (o.detailed_exitcode && !o.plan_only) {
        result.outcome = CommandLine::Outcome::kUsageError;
        result.text =
            parser().usage_error("argument --detailed-exitcode: only allowed with --plan-only");
        return result;
    }
    o.pipeline = text("pipeline");
    o.check = text("check");
    if (const std::string mistake = pipeline_mistake(o); !mistake.empty()) {
        result.outcome = CommandLine::Outcome::kUsageError;
        result.text = parser().usage_error(mistake);
        return result;
    }
    const auto every = [&](const char* name) {
        const auto found = parse.occurrences.find(name);
        return found == parse.occurrences.end() ? std::vector<std::string>{} : found->second;
    };
    o.backend_configs = every("backend-config");
    o.tfvars_files = every("tfvars");
    if (const auto limit = text("output-limit")) {
        const std::optional<int> value = parse_index(*limit);
        if (!value || *value < 1) {
            result.outcome = CommandLine::Outcome::kUsageError;
            result.text = parser().usage_error("argument --output-limit: invalid value: '" +
                                               *limit + "' (a whole number of MiB, 1 or more)");
            return result;
        }
        o.output_limit_mib = static_cast<std::size_t>(*value);
    }
    o.spool_dir = text("spool-dir");
    o.remove_local_state = flag("remove-local-state");
    o.cleanup = o.cleanup || o.remove_local_state;
    o.fail_on_lost_output = flag("fail-on-lost-output");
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
