#include "app/options.hpp"

#include <getopt.h>

#include <algorithm>
#include <mutex>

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
    if (!definition.value_name.empty()) label += " " + definition.value_name;
    return label;
}

}  // namespace

OptionParser::OptionParser(std::string program, std::string description,
                           std::vector<OptionSpec> specs)
    : program_(std::move(program)),
      description_(std::move(description)),
      specs_(std::move(specs)) {}

std::string OptionParser::usage_line() const {
    std::string line = "usage: " + program_ + " [-h]";
    for (const auto& definition : specs_) {
        line += " [";
        line += definition.short_name != 0 ? std::string("-") + definition.short_name : "--" + definition.long_name;
        if (!definition.value_name.empty()) line += " " + definition.value_name;
        line += "]";
    }
    return line;
}

std::string OptionParser::help_text() const {
    std::vector<std::pair<std::string, std::string>> rows{
        {"-h, --help", "show this help message and exit"}};
    for (const auto& definition : specs_) rows.emplace_back(option_label(definition), definition.help);
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    width = std::min<std::size_t>(width, 30);

    std::string text = usage_line() + "\n\n" + description_ + "\n\noptions:\n";
    for (const auto& [label, help] : rows) {
        text += "  " + label;
        if (label.size() > width) {
            text += "\n" + std::string(width + 4, ' ');
        } else {
            text += std::string(width - label.size() + 2, ' ');
        }
        text += help + "\n";
    }
    return text;
}

std::string OptionParser::usage_error(const std::string& message) const {
    return usage_line() + "\n" + program_ + ": error: " + message + "\n";
}

OptionParse OptionParser::parse(const std::vector<std::string>& args) const {
    std::vector<option> long_options;
    long_options.push_back({"help", no_argument, nullptr, kHelpCode});
    // '-': positional arguments come back in place (code 1); ':': a missing value comes back as
    // ':'.
    std::string short_options = "-:h";
    for (std::size_t i = 0; i < specs_.size(); ++i) {
        const auto& definition = specs_[i];
        const int has_arg = definition.value_name.empty() ? no_argument : required_argument;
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
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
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
            result.text = help_text();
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
        const std::string value = definition.value_name.empty() ? "" : std::string(optarg);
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
