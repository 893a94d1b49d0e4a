#include "app/options.hpp"

#include <getopt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <sstream>

namespace platform {
namespace {

constexpr int kHelpCode = 'h';
constexpr int kLongBase = 1000;

// getopt_long keeps global state; one parse at a time.
std::mutex g_getopt_mutex;

std::string option_label(const OptionSpec& definition) {
    std::string label;
    if (definition.short_name != 0) label = std::string("-") + definition.short_name + ", ";
    label += "--" + definition.long_name;
    if (definition.optional_value) return label + "[=" + definition.value_name + "]";
    if (!definition.value_name.empty()) label += " " + definition.value_name;
    return label;
}

constexpr std::size_t kNarrowestHelp = 40;

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// The words after lead, filled line by line up to width columns; later lines start with
// indent blanks. A word longer than a line stands on a line of its own.
std::string wrap_words(const std::vector<std::string>& words, const std::string& lead,
                       std::size_t indent, std::size_t width) {
    std::string text = lead;
    std::size_t line_start = 0;
    bool line_has_word = false;
    for (const auto& word : words) {
        const std::size_t line_length = text.size() - line_start;
        if (line_has_word && line_length + 1 + word.size() > width) {
            text += "\n";
            line_start = text.size();
            text.append(indent, ' ');
            line_has_word = false;
        }
        if (line_has_word) text += ' ';
        text += word;
        line_has_word = true;
    }
    return text;
}

}  // namespace

OptionParser::OptionParser(std::string program, std::string description,
                           std::vector<OptionSpec> specs)
    : program_(std::move(program)),
      description_(std::move(description)),
      specs_(std::move(specs)) {}

std::size_t OptionParser::help_width() {
    winsize size{};
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        return std::max<std::size_t>(size.ws_col, kNarrowestHelp);
    }
    return 80;
}

std::string OptionParser::usage_line(std::size_t width) const {
    std::vector<std::string> items{"[-h]"};
    for (const auto& definition : specs_) {
        std::string item = "[";
        item += definition.short_name != 0 ? std::string("-") + definition.short_name
                                           : "--" + definition.long_name;
        if (definition.optional_value)
            item += "[=" + definition.value_name + "]";
        else if (!definition.value_name.empty())
            item += " " + definition.value_name;
        items.push_back(item + "]");
    }
    const std::string lead = "usage: " + program_ + " ";
    // Continuation lines line up under the first item, unless that leaves too little room.
    const std::size_t indent = lead.size() * 2 < width ? lead.size() : 4;
    return wrap_words(items, lead, indent, width);
}

std::string OptionParser::short_usage_line() const {
    std::string line = "usage: " + program_ + " [-h]";
    for (const auto& definition : specs_) {
        if (definition.long_name == "version" && definition.short_name != 0) {
            line += std::string(" [-") + definition.short_name + "]";
        }
    }
    return line + " [OPTION]...";
}

std::string OptionParser::help_text(std::size_t width) const {
    std::vector<std::pair<std::string, std::string>> rows{
        {"-h, --help", "show this help message and exit"}};
    for (const auto& definition : specs_)
        rows.emplace_back(option_label(definition), definition.help);
    std::size_t label_width = 0;
    for (const auto& row : rows) label_width = std::max(label_width, row.first.size());
    label_width = std::min<std::size_t>({label_width, 30, width / 3});
    const std::size_t help_column = label_width + 4;

    std::string text = usage_line(width) + "\n\n" +
                       wrap_words(words_of(description_), "", 0, width) + "\n\noptions:\n";
    for (const auto& [label, help] : rows) {
        std::string lead = "  " + label;
        if (lead.size() + 2 > help_column) {
            text += lead + "\n";
            lead.clear();
        }
        lead.append(help_column - lead.size(), ' ');
        text += wrap_words(words_of(help), lead, help_column, width) + "\n";
    }
    return text;
}

std::string OptionParser::usage_error(const std::string& message) const {
    return short_usage_line() + "\n" + program_ + ": error: " + message + "\n";
}

OptionParser::Resolved OptionParser::resolve_long(const std::string& written) const {
    struct Candidate {
        std::string name;
        int generation;
    };
    std::vector<Candidate> candidates;
    int last_generation = 0;
    const auto consider = [&](const std::string& name, int generation) {
        last_generation = std::max(last_generation, generation);
        if (name.compare(0, written.size(), written) == 0) candidates.push_back({name, generation});
    };
    consider("help", 0);
    for (const auto& definition : specs_) consider(definition.long_name, definition.generation);
    for (const auto& candidate : candidates) {
        if (candidate.name == written) return {candidate.name, {}};
    }
    for (int generation = 0; generation <= last_generation; ++generation) {
        std::vector<std::string> names;
        for (const auto& candidate : candidates) {
            if (candidate.generation <= generation) names.push_back(candidate.name);
        }
        if (names.size() == 1) return {names.front(), {}};
        if (names.size() > 1) {
            std::string error = "ambiguous option: --" + written + " could match";
            for (std::size_t i = 0; i < names.size(); ++i) {
                error += (i == 0 ? " --" : ", --") + names[i];
            }
            return {{}, error};
        }
    }
    return {};
}

OptionParse OptionParser::parse(const std::vector<std::string>& args) const {
    std::vector<option> long_options;
    long_options.push_back({"help", no_argument, nullptr, kHelpCode});
    // '-': positional arguments come back in place (code 1); ':': a missing value comes back as
    // ':'.
    std::string short_options = "-:h";
    for (std::size_t i = 0; i < specs_.size(); ++i) {
        const auto& definition = specs_[i];
        const int has_arg = definition.optional_value       ? optional_argument
                            : definition.value_name.empty() ? no_argument
                                                            : required_argument;
        long_options.push_back(
            {definition.long_name.c_str(), has_arg, nullptr, kLongBase + static_cast<int>(i)});
        if (definition.short_name != 0) {
            short_options += definition.short_name;
            if (has_arg == required_argument) short_options += ':';
        }
    }
    long_options.push_back({nullptr, 0, nullptr, 0});

    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(program_);
    // Long options are written out in full before getopt_long sees them, so that a prefix
    // names the option of the oldest generation it matches, not getopt_long's choice.
    bool value_follows = false;
    bool options_ended = false;
    std::map<int, std::string> ambiguous;  // argument index -> its message
    for (const std::string& arg : args) {
        if (value_follows || options_ended || arg.size() < 2 || arg[0] != '-') {
            value_follows = false;
            storage.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
        } else if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            const Resolved resolved = resolve_long(
                arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
            if (!resolved.error.empty()) {
                // Reported when getopt_long reaches it, so that an earlier -h still wins.
                ambiguous.emplace(static_cast<int>(storage.size()), resolved.error);
                storage.push_back(arg);
                continue;
            }
            if (!resolved.name.empty()) {
                const auto named =
                    std::find_if(specs_.begin(), specs_.end(),
                                 [&](const OptionSpec& s) { return s.long_name == resolved.name; });
                value_follows = equals == std::string::npos && named != specs_.end() &&
                                !named->value_name.empty() && !named->optional_value;
                storage.push_back("--" + resolved.name +
                                  (equals == std::string::npos ? "" : arg.substr(equals)));
                continue;
            }
        } else {
            // A cluster of short options: a value-taking one at its end takes the next argument.
            for (std::size_t i = 1; i < arg.size(); ++i) {
                const auto named =
                    std::find_if(specs_.begin(), specs_.end(),
                                 [&](const OptionSpec& s) { return s.short_name == arg[i]; });
                if (named == specs_.end() || named->value_name.empty()) continue;
                value_follows = i + 1 == arg.size();
                break;
            }
        }
        storage.push_back(arg);
    }
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (auto& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    auto spec_index_for_short = [&](int c) -> int {
        for (std::size_t i = 0; i < specs_.size(); ++i) {
            if (specs_[i].short_name == c) return static_cast<int>(i);
        }
        return -1;
    };
    auto long_matches = [&](const std::string& written) {
        std::string name = written.substr(
            2, written.find('=') == std::string::npos ? std::string::npos : written.find('=') - 2);
        std::vector<std::string> matches;
        for (const auto& opt : long_options) {
            if (opt.name == nullptr) continue;
            std::string candidate = opt.name;
            if (candidate == name) return std::vector<std::string>{candidate};
            if (candidate.compare(0, name.size(), name) == 0) matches.push_back(candidate);
        }
        return matches;
    };

    OptionParse result;
    std::lock_guard lock(g_getopt_mutex);
    optind = 0;  // full re-initialisation in glibc
    opterr = 0;
    const int argc = static_cast<int>(storage.size());
    for (;;) {
        const int previous = optind == 0 ? 1 : optind;
        const int c =
            getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr);
        if (c == -1) break;
        const std::string written = argv[std::min(previous, argc - 1)];
        if (c == 1) {
            result.outcome = OptionParse::Outcome::kUsageError;
            result.text = usage_error("unrecognized arguments: " + std::string(optarg));
            return result;
        }
        if (c == kHelpCode) {
            result.outcome = OptionParse::Outcome::kHelp;
            result.text = help_text(help_width());
            return result;
        }
        if (c == '?' || c == ':') {
            std::string message;
            const bool is_long = written.rfind("--", 0) == 0;
            if (c == ':') {
                message = "argument " +
                          (is_long ? "--" + long_matches(written).front()
                                   : std::string("-") + static_cast<char>(optopt)) +
                          ": expected one argument";
            } else if (is_long && ambiguous.count(previous) != 0) {
                message = ambiguous.at(previous);
            } else if (is_long) {
                const auto matches = long_matches(written);
                const std::string name = written.substr(0, written.find('='));
                if (matches.size() > 1) {
                    message = "ambiguous option: " + name + " could match";
                    for (std::size_t i = 0; i < matches.size(); ++i) {
                        message += (i == 0 ? " --" : ", --") + matches[i];
                    }
                } else if (matches.size() == 1) {
                    message = "argument --" + matches.front() + ": ignored explicit argument '" +
                              written.substr(written.find('=') + 1) + "'";
                } else {
                    message = "unrecognized arguments: " + written;
                }
            } else {
                message = "unrecognized arguments: -" + std::string(1, static_cast<char>(optopt));
            }
            result.outcome = OptionParse::Outcome::kUsageError;
            result.text = usage_error(message);
            return result;
        }
        const int index = c >= kLongBase ? c - kLongBase : spec_index_for_short(c);
        if (index < 0) continue;
        const auto& definition = specs_[static_cast<std::size_t>(index)];
        const std::string value =
            definition.value_name.empty() || optarg == nullptr ? "" : std::string(optarg);
        result.values[definition.long_name] = value;
        result.occurrences[definition.long_name].push_back(value);
    }
    if (optind < argc) {
        std::string rest;
        for (int i = optind; i < argc; ++i)
            rest += (rest.empty() ? "" : " ") + std::string(argv[i]);
        result.outcome = OptionParse::Outcome::kUsageError;
        result.text = usage_error("unrecognized arguments: " + rest);
    }
    return result;
}

}  // namespace platform
