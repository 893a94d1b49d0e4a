// The option parser on arbitrary argument vectors: the input's NUL bytes separate arguments,
// as they do in the kernel's argument block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "fuzz_check.hpp"

namespace {

struct LongOption {
    std::string_view name;
    bool takes_value;
    int generation;  // 0: the first options; later options never take an older one's prefix
};

constexpr std::array<LongOption, 28> kLongOptions{{
    {"help", false, 0},         {"repo-url", true, 0},       {"branch", true, 0},
    {"working-dir", true, 0},   {"plan-only", false, 0},     {"apply", false, 0},
    {"destroy", false, 0},      {"vars-file", true, 0},      {"auto-approve", false, 0},
    {"cleanup", false, 0},      {"folder-indexes", true, 0}, {"create-env", false, 0},
    {"launcher", false, 0},     {"select", true, 1},         {"changed", false, 1},
    {"changed-since", true, 1}, {"show-folders", false, 1},  {"confirm", false, 1},
    {"jobs", true, 1},          {"json-report", true, 1},    {"include-dependencies", false, 1},
    {"version", false, 2},      {"no-color", false, 2},      {"detailed-exitcode", false, 2},
    {"pipeline", true, 2},      {"check", true, 2},          {"backend-config", true, 2},
    {"tfvars", true, 2},
}};
constexpr int kLastGeneration = 2;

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

// Independent of the parser: does the vector hold an argument that is neither an option nor
// an option's value? No short option takes a value, so only long ones consume the next one.
bool has_positional(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") return i + 1 < args.size();
        if (arg.substr(0, 2) == "--") {
            const std::size_t equals = arg.find('=');
            const LongOption* option =
                resolve(arg.substr(2, equals == arg.npos ? arg.npos : equals - 2));
            if (option != nullptr && option->takes_value && equals == arg.npos) ++i;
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
            const std::size_t equals = arg.find('=');
            const LongOption* option =
                resolve(arg.substr(2, equals == arg.npos ? arg.npos : equals - 2));
            if (option != nullptr && option->name == "version") return true;
            if (option != nullptr && option->takes_value && equals == arg.npos) ++i;
            continue;
        }
        if (arg.size() >= 2 && arg[0] == '-' && arg.find('V') != arg.npos) return true;
    }
    return false;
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
           x.detailed_exitcode == y.detailed_exitcode;
}

// The model above must know every long option the parser has, or an option's value reads
// as a stray argument. The usage (wrapped, up to the blank line) names them all ("[--jobs JOBS]",
// "[--changed]"); -h, -V and -L stand for --help, --version and --launcher there.
bool model_knows_the_parsers_options() {
    const std::string usage = parse_command_line({"--help"}).text;
    const std::string_view line = std::string_view(usage).substr(0, usage.find("\n\n"));
    std::size_t named = 3;  // help, version and launcher
    for (std::size_t at = line.find("[--"); at != line.npos; at = line.find("[--", at + 1)) {
        const std::size_t end = line.find(']', at);
        const std::string_view group = line.substr(at + 3, end - at - 3);
        const std::size_t space = group.find(' ');
        const std::string_view name = group.substr(0, space);
        const LongOption* option = resolve(name);
        if (option == nullptr || option->name != name ||
            option->takes_value != (space != group.npos)) {
            std::fprintf(stderr,
                         "the fuzzer's option model does not know --%.*s as the parser has it\n",
                         static_cast<int>(name.size()), name.data());
            return false;
        }
        ++named;
    }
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
