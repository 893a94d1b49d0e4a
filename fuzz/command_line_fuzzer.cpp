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
};

constexpr std::array<LongOption, 25> kLongOptions{{
    {"help", false},
    {"repo-url", true},
    {"branch", true},
    {"working-dir", true},
    {"plan-only", false},
    {"apply", false},
    {"destroy", false},
    {"vars-file", true},
    {"auto-approve", false},
    {"cleanup", false},
    {"folder-indexes", true},
    {"create-env", false},
    {"launcher", false},
    {"select", true},
    {"changed", false},
    {"changed-since", true},
    {"show-folders", false},
    {"confirm", false},
    {"jobs", true},
    {"json-report", true},
    {"include-dependencies", false},
    {"pipeline", true},
    {"check", true},
    {"backend-config", true},
    {"tfvars", true},
}};

// The options the program first had (the first thirteen above): a prefix that named one of
// them still does when a later option shares it.
constexpr std::size_t kFirstOptions = 13;

// The option a written long name stands for: an exact name, else a unique prefix.
const LongOption* resolve(std::string_view written) {
    for (const auto& option : kLongOptions)
        if (option.name == written) return &option;
    const LongOption* established = nullptr;
    std::size_t established_matches = 0;
    for (std::size_t i = 0; i < kEstablished; ++i) {
        if (kLongOptions[i].name.substr(0, written.size()) == written) {
            established = &kLongOptions[i];
            ++established_matches;
        }
    }
    if (established_matches == 1) return established;
    const LongOption* match = nullptr;
    const LongOption* first = nullptr;
    std::size_t matches = 0;
    std::size_t first_matches = 0;
    for (std::size_t i = 0; i < kLongOptions.size(); ++i) {
        const LongOption& option = kLongOptions[i];
        if (option.name == written) return &option;
        if (option.name.substr(0, written.size()) == written) {
            match = &option;
            ++matches;
            if (i < kFirstOptions) {
                first = &option;
                ++first_matches;
            }
        }
    }
    if (matches == 1) return match;
    return !written.empty() && first_matches == 1 ? first : nullptr;  // else ambiguous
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
           x.check == y.check;
}

// The model above must know every long option the parser has, or an option's value reads
// as a stray argument. The usage line names them all ("[--jobs JOBS]", "[--changed]"); -h and
// -L stand for --help and --launcher there.
bool model_knows_the_parsers_options() {
    const std::string usage = parse_command_line({"--help"}).text;
    const std::string_view line = std::string_view(usage).substr(0, usage.find('\n'));
    std::size_t named = 2;  // help and launcher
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
            FUZZ_CHECK(first.text.empty());
            FUZZ_CHECK(!args.empty() || same(first, CommandLine{}));
            break;
        case CommandLine::Outcome::kHelp:
            FUZZ_CHECK(first.text.rfind("usage: tfrunner ", 0) == 0);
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
