// The option parser on arbitrary argument vectors: the input's NUL bytes separate arguments,
// as they do in the kernel's argument block.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "fuzz_check.hpp"

namespace {

// How an option takes its value: not at all, always (after "=" or as the next argument), or
// only after "=" (the next argument is never its).
enum class Value { kNone, kRequired, kOptional };

struct LongOption {
    std::string_view name;
    Value value;
    int generation;  // 0: the first options; later options never take an older one's prefix
};

constexpr Value kNo = Value::kNone;
constexpr Value kYes = Value::kRequired;
constexpr Value kOpt = Value::kOptional;

constexpr std::array<LongOption, 47> kLongOptions{{
    {"help", kNo, 0},
    {"repo-url", kYes, 0},
    {"branch", kYes, 0},
    {"working-dir", kYes, 0},
    {"plan-only", kNo, 0},
    {"apply", kNo, 0},
    {"destroy", kNo, 0},
    {"vars-file", kYes, 0},
    {"auto-approve", kNo, 0},
    {"cleanup", kNo, 0},
    {"folder-indexes", kYes, 0},
    {"create-env", kNo, 0},
    {"launcher", kNo, 0},
    {"select", kYes, 1},
    {"changed", kNo, 1},
    {"changed-since", kYes, 1},
    {"show-folders", kNo, 1},
    {"confirm", kNo, 1},
    {"jobs", kYes, 1},
    {"json-report", kYes, 1},
    {"include-dependencies", kNo, 1},
    {"version", kNo, 2},
    {"no-color", kNo, 2},
    {"detailed-exitcode", kNo, 2},
    {"pipeline", kYes, 2},
    {"check", kYes, 2},
    {"backend-config", kYes, 2},
    {"tfvars", kYes, 2},
    {"checkout", kYes, 3},
    {"commit", kYes, 3},
    {"select-exact", kYes, 3},
    {"wait-lock", kOpt, 3},
    {"terraform-version", kYes, 3},
    {"gitlab-image", kYes, 3},
    {"tfrunner-install", kYes, 3},
    {"github-secret", kYes, 3},
    {"review", kNo, 3},
    {"approve-digest", kYes, 3},
    {"pipeline-review", kNo, 3},
    {"markdown", kYes, 3},
    {"gitlab-report", kYes, 3},
    {"create-workspace", kNo, 3},
    {"output-limit", kYes, 3},
    {"spool-dir", kYes, 3},
    {"remove-local-state", kNo, 3},
    {"fail-on-lost-output", kNo, 3},
    {"force-color", kNo, 3},
}};
constexpr int kLastGeneration = 3;

// The option a written long name stands for: an exact name, else the one option of the
// oldest generation the prefix names; nullptr when unknown or ambiguous.
const LongOption* resolve(std::string_view written) {
    for (const LongOption& option : kLongOptions) {
        if (option.name == written) return &option;
    }
    for (int generation = 0; generation <= kLastGeneration; ++generation) {
        const LongOption* match = nullptr;
        std::size_t matches = 0;
        for (const LongOption& option : kLongOptions) {
            if (option.generation <= generation &&
                option.name.substr(0, written.size()) == written) {
                match = &option;
                ++matches;
            }
        }
        if (matches == 1) return match;
        if (matches > 1) return nullptr;
    }
    return nullptr;
}

// A long argument as the model reads it: the option it names (nullptr: unknown or
// ambiguous), its value when written after "=", and whether it takes the next argument.
struct LongArgument {
    const LongOption* option = nullptr;
    std::optional<std::string_view> inline_value;
    bool takes_next = false;
};

LongArgument read_long(std::string_view arg) {
    const std::size_t equals = arg.find('=');
    LongArgument read;
    read.option = resolve(arg.substr(2, equals == arg.npos ? arg.npos : equals - 2));
    if (equals != arg.npos) read.inline_value = arg.substr(equals + 1);
    read.takes_next = read.option != nullptr && read.option->value == kYes && equals == arg.npos;
    return read;
}

// Independent of the parser: does the vector hold an argument that is neither an option nor
// an option's value? No short option takes a value, so only long ones consume the next one.
bool has_positional(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") return i + 1 < args.size();
        if (arg.substr(0, 2) == "--") {
            if (read_long(arg).takes_next) ++i;
            continue;
        }
        if (arg.size() >= 2 && arg[0] == '-') continue;
        return true;
    }
    return false;
}

// Does the vector ask for the version (--version, a prefix of it, or -V in a short cluster)?
bool asks_for_version(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") return false;
        if (arg.substr(0, 2) == "--") {
            const LongArgument read = read_long(arg);
            if (read.option != nullptr && read.option->name == "version") return true;
            if (read.takes_next) ++i;
            continue;
        }
        if (arg.size() >= 2 && arg[0] == '-' && arg.find('V') != arg.npos) return true;
    }
    return false;
}

// For a vector the parser ran: every option the model reads in it, with the values of each
// occurrence in order ("" for a flag or a left-out optional value).
std::map<std::string_view, std::vector<std::string>> occurrences(
    const std::vector<std::string>& args) {
    std::map<std::string_view, std::vector<std::string>> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") break;
        if (arg.substr(0, 2) == "--") {
            const LongArgument read = read_long(arg);
            if (read.option == nullptr) continue;
            std::string value(read.inline_value.value_or(""));
            if (read.takes_next && i + 1 < args.size()) value = args[++i];
            seen[read.option->name].push_back(std::move(value));
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-') continue;
        for (const char letter : arg.substr(1)) {
            if (letter == 'L') seen["launcher"].emplace_back();
            if (letter == 'V') seen["version"].emplace_back();
        }
    }
    return seen;
}

// Does each field hold what the options the model read put there? This is where a prefix
// that names the wrong option shows (--r must stay --repo-url, not --review).
bool fields_match(const std::vector<std::string>& args, const ParsedOptions& o) {
    const auto seen = occurrences(args);
    const auto all = [&](std::string_view name) {
        const auto found = seen.find(name);
        return found == seen.end() ? std::vector<std::string>{} : found->second;
    };
    const auto flag = [&](std::string_view name, bool field) {
        return field == seen.contains(name);
    };
    const auto last = [&](std::string_view name, const std::optional<std::string>& field) {
        const auto values = all(name);
        return values.empty() ? !field.has_value() : field == values.back();
    };
    const auto given = [&](std::string_view name, bool field_set) {
        return field_set == seen.contains(name);
    };
    return last("repo-url", o.repo_url) && last("branch", o.branch) &&
           last("working-dir", o.working_dir) && flag("plan-only", o.plan_only) &&
           flag("apply", o.apply) && flag("destroy", o.destroy) && last("vars-file", o.vars_file) &&
           flag("auto-approve", o.auto_approve) &&
           // Removing the local state is a clean-up too.
           o.cleanup == (seen.contains("cleanup") || seen.contains("remove-local-state")) &&
           given("folder-indexes", o.folder_indexes.has_value()) &&
           flag("create-env", o.create_env) && flag("launcher", o.launcher) &&
           all("select") == o.select && flag("changed", o.changed) &&
           last("changed-since", o.changed_since) && flag("show-folders", o.show_folders) &&
           flag("confirm", o.confirm) && (o.jobs == 1 || seen.contains("jobs")) &&
           last("json-report", o.json_report) &&
           flag("include-dependencies", o.include_dependencies) && flag("no-color", o.no_color) &&
           flag("detailed-exitcode", o.detailed_exitcode) && last("pipeline", o.pipeline) &&
           last("check", o.check) && all("backend-config") == o.backend_configs &&
           all("tfvars") == o.tfvars_files && last("checkout", o.checkout) &&
           last("commit", o.commit) && all("select-exact") == o.select_exact &&
           given("wait-lock", o.wait_lock_seconds.has_value()) &&
           last("terraform-version", o.terraform_version) && last("gitlab-image", o.gitlab_image) &&
           last("tfrunner-install", o.tfrunner_install) &&
           all("github-secret") == o.github_secrets && last("approve-digest", o.approve_digest) &&
           flag("pipeline-review", o.pipeline_review) && last("markdown", o.markdown) &&
           last("gitlab-report", o.gitlab_report) &&
           // Either digest file asks for the review it writes.
           o.review == (seen.contains("review") || seen.contains("markdown") ||
                        seen.contains("gitlab-report")) &&
           flag("create-workspace", o.create_workspace) &&
           given("output-limit", o.output_limit_mib.has_value()) &&
           last("spool-dir", o.spool_dir) && flag("remove-local-state", o.remove_local_state) &&
           flag("fail-on-lost-output", o.fail_on_lost_output) && flag("force-color", o.force_color);
}

bool same(const CommandLine& a, const CommandLine& b) {
    const ParsedOptions& x = a.options;
    const ParsedOptions& y = b.options;
    return a.outcome == b.outcome && a.text == b.text && x.repo_url == y.repo_url &&
           x.branch == y.branch && x.working_dir == y.working_dir && x.plan_only == y.plan_only &&
           x.apply == y.apply && x.destroy == y.destroy && x.vars_file == y.vars_file &&
           x.auto_approve == y.auto_approve && x.cleanup == y.cleanup &&
           x.folder_indexes == y.folder_indexes && x.create_env == y.create_env &&
           x.launcher == y.launcher && x.select == y.select && x.changed == y.changed &&
           x.changed_since == y.changed_since && x.show_folders == y.show_folders &&
           x.confirm == y.confirm && x.jobs == y.jobs && x.json_report == y.json_report &&
           x.include_dependencies == y.include_dependencies && x.pipeline == y.pipeline &&
           x.backend_configs == y.backend_configs && x.tfvars_files == y.tfvars_files &&
           x.check == y.check && x.no_color == y.no_color &&
           x.detailed_exitcode == y.detailed_exitcode && x.checkout == y.checkout &&
           x.commit == y.commit && x.select_exact == y.select_exact &&
           x.wait_lock_seconds == y.wait_lock_seconds &&
           x.terraform_version == y.terraform_version && x.gitlab_image == y.gitlab_image &&
           x.tfrunner_install == y.tfrunner_install && x.github_secrets == y.github_secrets &&
           x.review == y.review && x.approve_digest == y.approve_digest &&
           x.pipeline_review == y.pipeline_review && x.markdown == y.markdown &&
           x.gitlab_report == y.gitlab_report && x.create_workspace == y.create_workspace &&
           x.output_limit_mib == y.output_limit_mib && x.spool_dir == y.spool_dir &&
           x.remove_local_state == y.remove_local_state &&
           x.fail_on_lost_output == y.fail_on_lost_output && x.force_color == y.force_color;
}

// The model above must know every long option the parser has, or an option's value reads
// as a stray argument. The usage (wrapped, up to the blank line) names them all ("[--jobs JOBS]",
// "[--changed]", "[--wait-lock[=SECONDS]]"); -h, -V and -L stand for --help, --version and
// --launcher there.
bool model_knows_the_parsers_options() {
    const std::string usage = parse_command_line({"--help"}).text;
    const std::string_view line = std::string_view(usage).substr(0, usage.find("\n\n"));
    std::size_t named = 3;  // help, version and launcher
    for (std::size_t at = line.find("[--"); at != line.npos; at = line.find("[--", at + 1)) {
        const std::size_t end = line.find(']', at);
        const std::string_view group = line.substr(at + 3, end - at - 3);
        const std::size_t space = group.find(' ');
        const std::size_t optional = group.find("[=");
        const std::string_view name = group.substr(0, std::min(space, optional));
        const Value value = optional != group.npos ? kOpt : space != group.npos ? kYes : kNo;
        const LongOption* option = resolve(name);
        if (option == nullptr || option->name != name || option->value != value) {
            std::fprintf(stderr,
                         "the fuzzer's option model does not know --%.*s as the parser has it\n",
                         static_cast<int>(name.size()), name.data());
            return false;
        }
        ++named;
    }
    if (named != kLongOptions.size())
        std::fprintf(stderr, "the parser has %zu long options, the fuzzer's model %zu\n", named,
                     kLongOptions.size());
    return named == kLongOptions.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FUZZ_CHECK(model_knows_the_parsers_options());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMaxArgs = 64;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    if (!input.empty()) {
        std::size_t pos = 0;
        for (;;) {
            const std::size_t end = input.find('\0', pos);
            args.emplace_back(input.substr(pos, end == input.npos ? input.npos : end - pos));
            if (end == input.npos || args.size() == kMaxArgs) break;
            pos = end + 1;
        }
    }

    const CommandLine first = parse_command_line(args);
    // getopt keeps global state between calls: a second parse must not differ.
    FUZZ_CHECK(same(first, parse_command_line(args)));

    switch (first.outcome) {
        case CommandLine::Outcome::kRun:
            FUZZ_CHECK(!has_positional(args));
            FUZZ_CHECK(!asks_for_version(args));
            FUZZ_CHECK(first.text.empty());
            FUZZ_CHECK(fields_match(args, first.options));
            FUZZ_CHECK(!args.empty() || same(first, CommandLine{}));
            break;
        case CommandLine::Outcome::kHelp:
            FUZZ_CHECK(first.text.rfind("usage: tfrunner ", 0) == 0);
            break;
        case CommandLine::Outcome::kVersion:
            FUZZ_CHECK(!has_positional(args));
            FUZZ_CHECK(asks_for_version(args));
            break;
        case CommandLine::Outcome::kUsageError:
            FUZZ_CHECK(first.text.rfind("usage: tfrunner ", 0) == 0);
            FUZZ_CHECK(first.text.find("\ntfrunner: error: ") != std::string::npos);
            FUZZ_CHECK(first.text.back() == '\n');
            break;
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h"))
        FUZZ_CHECK(first.outcome == CommandLine::Outcome::kHelp);
    return 0;
}
