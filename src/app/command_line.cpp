/*
 * Turns the command-line arguments into filled options, or into an outcome and text to stop with.
 * One static table feeds both sides: the parser takes its definitions from it, and the same rows
 * then say which field receives each parsed value. A list of checks runs over the result
 * afterwards; some refuse combinations, others convert numbers or set a field that another option
 * implies, so the filling has to come first and the order of the checks matters. The first mistake
 * found ends the run through the checks. Apart from the table and the parser, both built on first
 * use, state is passed along in the parse result and the options.
 */
#include "app/command_line.hpp"

#include <cctype>
#include <charconv>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/options.hpp"
#include "text/strings.hpp"

namespace {

// Every option, one row each, in the help's order: what --help shows, how a prefix resolves
// (a prefix keeps naming the option it named before later options existed: first among the
// original options, then among those added before this release, then among all), and the
// field it fills. Adding an option is adding a row here (and its field to ParsedOptions); a
// rule between options is a check below.
constexpr int kOriginal = 0;
// A lower number is an older generation. By the rule above, "--v" names --vars-file, the one
// original option starting so, although --version is listed first; "--ver" fits no original and
// goes on to --version. Likewise "--re" stays --repo-url despite the later --review and
// --remove-local-state. Giving a new option an old generation could make such a short form
// ambiguous.
constexpr int kEarlier = 1;
constexpr int kPrevious = 2;

// How a row reaches its field: a flag sets a bool, a value fills an optional text (the last
// occurrence wins), a repeatable value appends to a list; a value with a form of its own is
// read by a check.
struct ReadByACheck {};
// Marks a row that fill_fields leaves alone. Apart from "version", which parse_command_line looks
// at itself, such a row needs a function in kChecks that reads its value, or the value is dropped.
constexpr ReadByACheck kReadByACheck{};
using OptionField =
    std::variant<ReadByACheck, bool ParsedOptions::*, std::optional<std::string> ParsedOptions::*,
                 std::vector<std::string> ParsedOptions::*>;

// The two halves have to agree: a row with a bool field leaves the value name in its definition
// empty, and a row with a text or list field gives one. fill_fields ignores the values of a bool
// row.
struct OptionRow {
    app::OptionDefinition definition;
    // The type of the member pointer alone selects how the value is stored, so changing a field's
    // type in ParsedOptions changes what repeating the option does.
    OptionField field;
};

// Returns one shared table, built on the first call. The long names serve as keys: fill_fields
// looks them up from the row, but last_value and the version test spell them as literals, so
// renaming "jobs", "folder-indexes", "wait-lock", "output-limit" or "version" means changing both
// places. Elements are positional, which is why the wait-lock row has to state its generation to
// reach the element after it.
const std::vector<OptionRow>& option_rows() {
    static const std::vector<OptionRow> rows{
        {{"version", 'V', "", "show program's version number and exit", kPrevious}, kReadByACheck},
        {{"repo-url", 0, "REPO_URL", "Git repository URL (overrides .env)", kOriginal},
         &ParsedOptions::repo_url},
        {{"branch", 0, "BRANCH", "Git branch (overrides .env)", kOriginal}, &ParsedOptions::branch},
        {{"working-dir", 0, "WORKING_DIR", "Working directory path (overrides .env)", kOriginal},
         &ParsedOptions::working_dir},
        {{"plan-only", 0, "", "Only run terraform plan", kOriginal}, &ParsedOptions::plan_only},
        {{"apply", 0, "", "Run terraform apply after plan", kOriginal}, &ParsedOptions::apply},
        {{"destroy", 0, "", "Run terraform destroy instead of apply", kOriginal},
         &ParsedOptions::destroy},
        {{"vars-file", 0, "VARS_FILE",
          "Variables file, relative to each folder; left out where a folder has none", kOriginal},
         &ParsedOptions::vars_file},
        {{"auto-approve", 0, "",
          "Give apply and destroy -auto-approve (without it tfrunner answers their question yes "
          "itself)",
          kOriginal},
         &ParsedOptions::auto_approve},
        {{"cleanup", 0, "", "Clean up temporary files", kOriginal}, &ParsedOptions::cleanup},
        {{"folder-indexes", 0, "FOLDER_INDEXES",
          "Run the one folder at this zero-based index (the text menu counts from 1; skip menu)",
          kOriginal},
         kReadByACheck},
        {{"create-env", 0, "", "Create sample .env file", kOriginal}, &ParsedOptions::create_env},
        {{"launcher", 'L', "", "Executed by launcher", kOriginal}, &ParsedOptions::launcher},
        {{"select", 0, "PATTERN",
          "Run the folders matching PATTERN, a name or shell pattern (repeatable; skip menu)",
          kEarlier},
         &ParsedOptions::select},
        {{"changed", 0, "", "Run the folders changed since the last run that applied every change",
          kEarlier},
         &ParsedOptions::changed},
        {{"changed-since", 0, "REV", "Run the folders changed since the Git revision REV",
          kEarlier},
         &ParsedOptions::changed_since},
        {{"show-folders", 0, "",
          "Print the folders (index, name, files, prerequisites, wave; tab-separated) and exit",
          kEarlier},
         &ParsedOptions::show_folders},
        {{"confirm", 0, "", "Show each folder's plan and apply exactly that plan after a typed yes",
          kEarlier},
         &ParsedOptions::confirm},
        {{"jobs", 0, "JOBS", "Run up to JOBS selected folders at once (1-64, default 1)", kEarlier},
         kReadByACheck},
        {{"json-report", 0, "JSON_REPORT", "Write a JSON report of the run to this file", kEarlier},
         &ParsedOptions::json_report},
        {{"include-dependencies", 0, "",
          "Also run what the selected folders need (plan, apply) or what needs them (destroy)",
          kEarlier},
         &ParsedOptions::include_dependencies},
        {{"no-color", 0, "",
          "No colour in the output, Terraform's included (also when NO_COLOR is set)", kPrevious},
         &ParsedOptions::no_color},
        {{"force-color", 0, "",
          "Colour in the output, Terraform's included, also when it is not a terminal (a CI "
          "log viewer that shows colour); without it only a terminal gets colour"},
         &ParsedOptions::force_color},
        {{"detailed-exitcode", 0, "",
          "With --plan-only: exit 2 when a folder's plan has changes, 0 when none, 1 on "
          "an error",
          kPrevious},
         &ParsedOptions::detailed_exitcode},
        {{"pipeline", 0, "ENGINE",
          "Print a CI pipeline (gitlab or github) that runs the selected folders in "
          "dependency order, and exit",
          kPrevious},
         &ParsedOptions::pipeline},
        {{"check", 0, "FILE",
          "With --pipeline: compare FILE with the pipeline, show a diff and exit 1 when it "
          "differs (status 2 when FILE cannot be read)",
          kPrevious},
         &ParsedOptions::check},
        {{"backend-config", 0, "VALUE",
          "Give each init -backend-config: a file (looked up in the folder, then its parents "
          "up to the clone) or KEY=VALUE (repeatable; overrides BACKEND_CONFIG)",
          kPrevious},
         &ParsedOptions::backend_configs},
        {{"tfvars", 0, "FILE",
          "Give plan, apply and destroy -var-file FILE, looked up as --backend-config is "
          "(repeatable; overrides TFVARS)",
          kPrevious},
         &ParsedOptions::tfvars_files},
        {{"checkout", 0, "DIR",
          "Run on the existing Git checkout DIR instead of tfrunner's own clone: no clone, no "
          "pull, DIR's Git state untouched"},
         &ParsedOptions::checkout},
        {{"commit", 0, "SHA",
          "Run exactly the commit SHA (full or abbreviated): with --checkout DIR's HEAD must be "
          "it, else it is checked out in the clone once the branch holds it"},
         &ParsedOptions::commit},
        {{"select-exact", 0, "NAME",
          "Run the folder named exactly NAME, never a pattern (repeatable; skip menu)"},
         &ParsedOptions::select_exact},
        {{"wait-lock", 0, "SECONDS",
          "Wait up to SECONDS (default 3600) for another run to leave the working directory "
          "instead of stopping at once",
          app::OptionDefinition::kLatestGeneration, true},
         kReadByACheck},
        {{"terraform-version", 0, "VERSION",
          "With --pipeline github: the Terraform version each job sets up (exact, or an "
          "npm-style range such as ~1.11.0)"},
         &ParsedOptions::terraform_version},
        {{"gitlab-image", 0, "IMAGE",
          "With --pipeline gitlab: the image each job runs in (with git, Terraform and "
          "tfrunner, or what --tfrunner-install needs)"},
         &ParsedOptions::gitlab_image},
        {{"tfrunner-install", 0, "COMMAND",
          "With --pipeline: the shell command each job runs first to install tfrunner"},
         &ParsedOptions::tfrunner_install},
        {{"github-secret", 0, "NAME",
          "With --pipeline github: give each folder job the repository secret NAME as the "
          "environment variable NAME, for the backend's credentials (repeatable)"},
         &ParsedOptions::github_secrets},
        {{"review", 0, "",
          "Plan every folder first; with --apply or --destroy ask once for the whole run and "
          "apply exactly the reviewed plans, in dependency order"},
         &ParsedOptions::review},
        {{"approve-digest", 0, "DIGEST",
          "With --apply or --destroy: plan afresh and apply only when the plans' digest is "
          "DIGEST (a Digest: line of --plan-only --review, or that run's JSON report)"},
         &ParsedOptions::approve_digest},
        {{"pipeline-review", 0, "",
          "With --pipeline and --apply or --destroy: one plan job publishes the digest, "
          "one manual approval, then each folder's job applies only what was reviewed"},
         &ParsedOptions::pipeline_review},
        {{"markdown", 0, "FILE",
          "Write the digest of the reviewed plans to FILE as Markdown, for a pull request or "
          "a job summary (implies --review)"},
         &ParsedOptions::markdown},
        {{"gitlab-report", 0, "FILE",
          "Write the reviewed plans' create, update and delete totals to FILE as GitLab's "
          "terraform report (implies --review)"},
         &ParsedOptions::gitlab_report},
        {{"create-workspace", 0, "",
          "Create the workspace TF_WORKSPACE names where it does not exist yet (also when "
          "TFRUNNER_CREATE_WORKSPACE is set); without it such a folder is refused"},
         &ParsedOptions::create_workspace},
        {{"output-limit", 0, "MIB",
          "Keep at most MIB MiB of each Terraform step's standard output on disk, its first "
          "and last half (default 128; never more than a quarter of the free space there; a "
          "--confirm plan is kept whole or not applied; overrides TFRUNNER_OUTPUT_LIMIT)"},
         kReadByACheck},
        {{"spool-dir", 0, "DIR",
          "Keep Terraform's output files in DIR instead of the working directory: on another "
          "file system they never take the room of the local states (overrides "
          "TFRUNNER_SPOOL_DIR)"},
         &ParsedOptions::spool_dir},
        {{"remove-local-state", 0, "",
          "Clean up as --cleanup does, removing also the local Terraform state that Git does "
          "not track (terraform.tfstate, its backup, terraform.tfstate.d/, *.tfstate), which "
          "exists nowhere else"},
         &ParsedOptions::remove_local_state},
        {{"fail-on-lost-output", 0, "",
          "Exit with status 1 when standard output could not be written (other than a closed "
          "pipe)"},
         &ParsedOptions::fail_on_lost_output},
    };
    return rows;
}

// The lambda runs once, on the first call, and hands the parser its own copy of the definitions.
// Parsing, help and usage errors all go through this one instance, so they work from the same set
// of options.
const app::OptionParser& parser() {
    static const app::OptionParser instance = [] {
        std::vector<app::OptionDefinition> definitions;
        for (const auto& row : option_rows()) definitions.push_back(row.definition);
        return app::OptionParser(
            "tfrunner",
            "Run Terraform over the folders of a Git repository: keep a clone up to date, choose "
            "folders (a dialog, a numbered menu or options), then check, validate, init and plan "
            "each, and apply or destroy it, in the order the folders need each other.",
            std::move(definitions));
    }();
    return instance;
}

// A whole number with an optional sign, in the range of int.
std::optional<int> parse_index(std::string_view text) {
    // Drops a single plus, so "+4" is converted as "4", while "++4" still reaches whole_number
    // with a sign in front. An empty result is left to the callers, which each turn it into a
    // usage error quoting the original text.
    if (text.starts_with('+')) text.remove_prefix(1);
    return whole_number<int>(text);
}

// --pipeline and --check with what they cannot go with; empty when they fit.
std::string pipeline_mistake(const ParsedOptions& o) {
    // Has to stand before the early return below, which would otherwise let --check through
    // without --pipeline.
    if (o.check && !o.pipeline) return "argument --check: only allowed with argument --pipeline";
    // From here on the optional is known to hold a value, which the dereferences below rely on.
    if (!o.pipeline) return {};
    // The comparison is exact, so "GitLab" and an empty engine name are refused as well.
    if (*o.pipeline != "gitlab" && *o.pipeline != "github")
        return "argument --pipeline: invalid choice: '" + *o.pipeline +
               "' (choose from 'gitlab', 'github')";
    if (o.show_folders) return "argument --pipeline: not allowed with argument --show-folders";
    if (o.confirm) return "argument --pipeline: not allowed with argument --confirm";
    // A committed workflow holds the folders of every commit to come; each job plans its own.
    if (*o.pipeline == "github" && (o.changed || o.changed_since))
        return std::string("argument --pipeline github: not allowed with argument ") +
               (o.changed ? "--changed" : "--changed-since");
    // A job has no one to ask for the action.
    if (!o.plan_only && !o.apply && !o.destroy)
        return "argument --pipeline: needs --plan-only, --apply or --destroy for its jobs";
    return {};
}

// Whether text can name a commit: 4 to 64 hexadecimal digits (SHA-1 or SHA-256, abbreviated
// or whole).
bool commit_id_form(std::string_view text) {
    // Both bounds are inclusive, and lengths in between pass too, not just the full 40 or 64
    // digits.
    constexpr std::size_t kShortest = 4;
    constexpr std::size_t kLongest = 64;
    if (text.size() < kShortest || text.size() > kLongest) return false;
    // Looks for the first character that is not a hexadecimal digit; finding none means the text
    // fits. "deadbeef" passes and "HEAD" fails at its first letter, but a branch called "beef"
    // would pass, since this tests the form and not whether such a commit exists.
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The options of the engine's checkout and of fresh runners, with what they cannot go with.
std::string checkout_mistake(const ParsedOptions& o) {
    // An option given with an empty value still counts as given, so the empty directory name has
    // to be refused separately from an absent option.
    if (o.checkout && o.checkout->empty()) return "argument --checkout: expected a directory";
    if (o.commit && !commit_id_form(*o.commit))
        return "argument --commit: invalid value: '" + *o.commit +
               "' (a commit id: 4 to 64 hexadecimal digits)";
    // --changed keeps its base in tfrunner's own clone, which a checkout run never touches.
    if (o.checkout && o.changed)
        return "argument --changed: not allowed with --checkout (its base lives in tfrunner's "
               "own clone); use --changed-since REV";
    // These three only shape a generated pipeline. They are tried in list order, so when several
    // are given without --pipeline the message names the first: --terraform-version before
    // --gitlab-image.
    if (!o.pipeline) {
        for (const auto& [given, name] :
             {std::pair{o.terraform_version.has_value(), "--terraform-version"},
              std::pair{o.gitlab_image.has_value(), "--gitlab-image"},
              std::pair{o.tfrunner_install.has_value(), "--tfrunner-install"}}) {
            if (given) return std::string("argument ") + name + ": only allowed with --pipeline";
        }
    }
    // Comparing the optional directly covers two cases at once: an absent --pipeline is unequal to
    // "github", just as "gitlab" is.
    if (!o.github_secrets.empty() && o.pipeline != "github")
        return "argument --github-secret: only allowed with --pipeline github";
    // Stops at the first bad name. "DEPLOY_KEY" passes, "2FA" fails on its leading digit, "MY-KEY"
    // on the hyphen and "GITHUB_TOKEN" on its prefix. The emptiness test comes first because
    // front() needs a character, and the cast is there because isdigit is undefined for negative
    // char values.
    for (const std::string& name : o.github_secrets) {
        // GitHub's rule for a secret's name; its own GITHUB_ names are not secrets.
        const bool plain = !name.empty() &&
                           (std::isdigit(static_cast<unsigned char>(name.front())) == 0) &&
                           name.find_first_not_of(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                               std::string::npos;
        if (!plain || name.starts_with("GITHUB_"))
            return "argument --github-secret: invalid name: '" + name +
                   "' (letters, digits and _, not starting with a digit or GITHUB_)";
    }
    // Searches the whole text, so a constraint such as ">= 1.5, ~> 1.11" is refused too, not just
    // one that begins with the operator. Other forms are not examined here.
    if (o.terraform_version && o.terraform_version->find("~>") != std::string::npos)
        return "argument --terraform-version: '" + *o.terraform_version +
               "' is Terraform's constraint syntax; the set-up takes an exact version or an "
               "npm-style range (~1.11.0 for ~> 1.11.0)";
    return {};
}

// Ways of choosing folders that exclude each other; empty when there is no conflict.
std::string conflicting_choice(const ParsedOptions& o) {
    // The pairs listed are the only ones refused: an index excludes every other way of choosing,
    // and the two change-based options exclude each other. Combinations such as --select with
    // --select-exact, or --select with --changed, pass.
    if (o.changed && o.changed_since) return "argument --changed: not allowed with --changed-since";
    // Tests presence and not the number, so index 0 counts as given. The field is filled by
    // read_folder_index and not by fill_fields, so that check has to run before this one.
    const bool given_index = o.folder_indexes.has_value();
    if (!o.select.empty() && given_index)
        return "argument --select: not allowed with --folder-indexes";
    if (!o.select_exact.empty() && given_index)
        return "argument --select-exact: not allowed with --folder-indexes";
    if (o.changed && given_index) return "argument --changed: not allowed with --folder-indexes";
    if (o.changed_since && given_index)
        return "argument --changed-since: not allowed with --folder-indexes";
    return {};
}

}  // namespace

// Stands between two unnamed namespaces because it needs external linkage to be called from other
// source files. It needs no parsed arguments, so the help can be laid out for a width at any time.
std::string help_for_width(std::size_t width) {
    return parser().help_text(width);
}

namespace {

// Each row's value into its field.
void fill_fields(const app::OptionParse& parse, ParsedOptions& o) {
    // Walks the table and not the arguments, so the relative order of different options on the
    // command line is lost; only the order among repeats of one option survives.
    for (const auto& row : option_rows()) {
        const auto given = parse.occurrences.find(row.definition.long_name);
        // An option that was not given leaves its field at the default ParsedOptions starts with.
        if (given == parse.occurrences.end()) continue;
        const std::vector<std::string>& values = given->second;
        // The visitor is compiled once for each kind of field, and the branch is chosen by type at
        // compile time. std::decay_t strips the const and the reference from the visited pointer;
        // without it no comparison would match and nothing would be stored. The marker type
        // matches no branch on purpose, leaving its field to a check.
        std::visit(
            [&](const auto& field) {
                using Field = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<Field, bool ParsedOptions::*>) {
                    o.*field = true;
                } else if constexpr (std::is_same_v<Field,
                                                    std::optional<std::string> ParsedOptions::*>) {
                    // With "--branch a --branch b" this stores "b". It relies on the parser
                    // keeping at least one entry for an option it lists, as back() on an empty
                    // vector is undefined.
                    o.*field = values.back();
                } else if constexpr (std::is_same_v<Field,
                                                    std::vector<std::string> ParsedOptions::*>) {
                    // Takes the complete list in one assignment, in the order given: "--select a
                    // --select b" becomes {"a", "b"}. Anything the field held before is replaced.
                    o.*field = values;
                }
            },
            row.field);
    }
}

// The value last given for an option a check reads, when given.
std::optional<std::string> last_value(const app::OptionParse& parse, const char* name) {
    // An absent option gives nullopt, while one given with an empty value gives an empty string;
    // read_wait_lock depends on that difference. The name must be the row's long name without
    // dashes, since a misspelt one looks just like an option that was not given.
    const auto found = parse.values.find(name);
    if (found == parse.values.end()) return std::nullopt;
    return found->second;
}

// Like the other read_ checks, returns an empty string both when the option is absent, leaving the
// default in place, and when its value was stored.
std::string read_jobs(const app::OptionParse& parse, ParsedOptions& o) {
    const auto jobs = last_value(parse, "jobs");
    if (!jobs) return {};
    const std::optional<int> value = parse_index(*jobs);
    // The emptiness test comes first so that the comparisons never dereference a missing value.
    // The upper bound is written out in this message and in the help row, so a change to kMaxJobs
    // has to be carried into both texts.
    if (!value || *value < 1 || *value > kMaxJobs)
        return "argument --jobs: invalid value: '" + *jobs + "' (a whole number from 1 to 64)";
    o.jobs = *value;
    return {};
}

std::string read_folder_index(const app::OptionParse& parse, ParsedOptions& o) {
    const auto index = last_value(parse, "folder-indexes");
    if (!index) return {};
    // Assigned before it is tested, so on a malformed value the field is empty when the error is
    // returned. Just the form is checked: the folders are not known yet, so the index is not
    // compared with their number.
    o.folder_indexes = parse_index(*index);
    if (!o.folder_indexes) return "argument --folder-indexes: invalid int value: '" + *index + "'";
    return {};
}

std::string read_wait_lock(const app::OptionParse& parse, ParsedOptions& o) {
    const auto wait = last_value(parse, "wait-lock");
    if (!wait) return {};
    // Three cases: no option leaves the field alone, which was handled above; an empty value
    // stands for the default wait; any other text must be a number. So "--wait-lock=90" stores 90.
    const std::optional<int> seconds =
        wait->empty() ? std::optional<int>(kDefaultWaitLockSeconds) : parse_index(*wait);
    // Zero is accepted, and the upper bound in the message, 86400 seconds, is one day. That text
    // does not follow kMaxWaitLockSeconds by itself.
    if (!seconds || *seconds < 0 || *seconds > kMaxWaitLockSeconds)
        return "argument --wait-lock: invalid value: '" + *wait +
               "' (whole seconds from 0 to 86400)";
    o.wait_lock_seconds = *seconds;
    return {};
}

std::string read_output_limit(const app::OptionParse& parse, ParsedOptions& o) {
    const auto limit = last_value(parse, "output-limit");
    if (!limit) return {};
    const std::optional<int> value = parse_index(*limit);
    // There is no upper bound other than the range of int, beyond which parse_index finds no
    // value.
    if (!value || *value < 1)
        return "argument --output-limit: invalid value: '" + *limit +
               "' (a whole number of MiB, 1 or more)";
    // The test above guarantees at least 1, so the conversion to an unsigned type cannot turn a
    // negative number into a huge limit. The field stays in MiB; it is not converted to bytes
    // here.
    o.output_limit_mib = static_cast<std::size_t>(*value);
    return {};
}

// --remove-local-state is a clean-up that takes the local states too.
std::string remove_local_state_cleans_up(const app::OptionParse&, ParsedOptions& o) {
    // Can switch cleanup on but not off, so --cleanup given alone is kept. It is in the check list
    // for this side effect and reports no mistake.
    o.cleanup = o.cleanup || o.remove_local_state;
    return {};
}

std::string detailed_exitcode_mistake(const app::OptionParse&, ParsedOptions& o) {
    // Reads just what fill_fields stored, so its place in the list decides merely which mistake is
    // reported first.
    if (o.detailed_exitcode && !o.plan_only)
        return "argument --detailed-exitcode: only allowed with --plan-only";
    return {};
}

// Has to run after read_jobs: until then jobs holds its default, and "--confirm --jobs 4" would
// slip through.
std::string review_mistake(const app::OptionParse&, ParsedOptions& o) {
    if (o.confirm && o.auto_approve)
        return "argument --confirm: not allowed with argument --auto-approve";
    // Each review asks on the one terminal; concurrent folders would ask over each other.
    if (o.confirm && o.jobs > 1)
        return "argument --jobs: only 1 is allowed with argument --confirm";
    return {};
}

// --review and --approve-digest with what they cannot go with.
std::string run_review_mistake(const app::OptionParse&, ParsedOptions& o) {
    // The digest's files are the review's, so either asks for one; a refusal names the option
    // that was given.
    const char* const review_name = o.review     ? "--review"
                                    : o.markdown ? "--markdown"
                                                 : "--gitlab-report";
    // Comes after the choice of review_name, because it overwrites the flag that choice looks at;
    // the other way round, a refused --markdown would be reported as --review, which the user did
    // not type. Later code can test review alone to learn whether a review was asked for.
    if (o.markdown || o.gitlab_report) o.review = true;
    // The first pair reads review after it was widened above, so "--markdown out.md --confirm"
    // ends in "argument --markdown: not allowed with argument --confirm". When no review option is
    // given, review_name falls back to "--gitlab-report", but the pair is skipped and the name
    // goes unused.
    for (const auto& [given, name] :
         {std::pair{o.review, review_name},
          std::pair{o.approve_digest.has_value(), "--approve-digest"}}) {
        if (!given) continue;
        // One review for the whole run replaces the per-folder one; an approval replaces
        // answering Terraform.
        if (o.confirm)
            return std::string("argument ") + name + ": not allowed with argument --confirm";
        if (o.auto_approve)
            return std::string("argument ") + name + ": not allowed with argument --auto-approve";
        // Neither option can be combined with --pipeline; a generated pipeline asks for its review
        // through --pipeline-review, handled below.
        if (o.pipeline)
            return std::string("argument ") + name + ": not allowed with argument --pipeline";
    }
    // A digest approves changes to be applied, so it needs an action. --review has no such rule
    // and can be used for planning alone.
    if (o.approve_digest && !o.apply && !o.destroy)
        return "argument --approve-digest: only allowed with --apply or --destroy";
    // Kept out of the loop above because its rule is the reverse: it requires --pipeline where the
    // others forbid it.
    if (o.pipeline_review) {
        if (!o.pipeline) return "argument --pipeline-review: only allowed with --pipeline";
        if (!o.apply && !o.destroy)
            return "argument --pipeline-review: only allowed with --apply or --destroy";
        // Each apply job's approval is the reviewed change set.
        if (o.auto_approve)
            return "argument --pipeline-review: not allowed with argument --auto-approve";
    }
    return {};
}

// The rules between options and the values with a form of their own, in the order their
// mistakes are reported: the first that finds one is the usage error.
using OptionCheck = std::string (*)(const app::OptionParse&, ParsedOptions&);
// Checks both read and write the options, so reordering them can change the result and not just
// which message wins. A new check belongs after those that fill the fields it reads. The lambdas
// adapt functions that take the options alone; having no captures, they convert to the plain
// function pointer.
constexpr OptionCheck kChecks[] = {
    read_jobs,
    detailed_exitcode_mistake,
    [](const app::OptionParse&, ParsedOptions& o) { return pipeline_mistake(o); },
    run_review_mistake,
    review_mistake,
    read_folder_index,
    read_wait_lock,
    read_output_limit,
    remove_local_state_cleans_up,
    [](const app::OptionParse&, ParsedOptions& o) { return checkout_mistake(o); },
    [](const app::OptionParse&, ParsedOptions& o) { return conflicting_choice(o); },
};

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    const app::OptionParse parse = parser().parse(args);
    CommandLine result;
    // Help and parse errors end here with the parser's own text, before any option is stored; an
    // outcome that is neither kRun nor kHelp is treated as a usage error.
    if (parse.outcome != app::OptionParse::Outcome::kRun) {
        result.outcome = parse.outcome == app::OptionParse::Outcome::kHelp
                             ? CommandLine::Outcome::kHelp
                             : CommandLine::Outcome::kUsageError;
        result.text = parse.text;
        return result;
    }
    // Tested ahead of the checks, so "--version --jobs 0" reports the version and not the bad job
    // count. An error from the parser itself still takes precedence, as it was handled above.
    if (parse.values.count("version") != 0) {
        result.outcome = CommandLine::Outcome::kVersion;
        return result;
    }
    // Must precede the checks, which would otherwise judge default values and miss every conflict.
    fill_fields(parse, result.options);
    for (const OptionCheck check : kChecks) {
        // An empty string means the check found nothing wrong, so a check must not return an empty
        // message for a real mistake.
        if (const std::string mistake = check(parse, result.options); !mistake.empty()) {
            result.outcome = CommandLine::Outcome::kUsageError;
            result.text = parser().usage_error(mistake);
            // The options may be partly processed at this point, as later checks have not run, so
            // a caller has to look at the outcome before using them.
            return result;
        }
    }
    // The outcome is not assigned on this path; it keeps the value a new CommandLine starts with,
    // which therefore has to be the one that means a normal run.
    return result;
}
