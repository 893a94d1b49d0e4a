/*
 * Turns an argument list into values keyed by long option name, and builds the help and error
 * texts from the same table of definitions. parse walks the arguments once, finds each option
 * through resolve_long or short_definition, and stops at the first error or help request. Long
 * names may be abbreviated; each definition's generation decides between several matches, so an
 * option added in a later generation does not make an older abbreviation ambiguous. Parsing leaves
 * the table untouched and returns its result by value.
 */
#include "app/options.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace app {
namespace {

constexpr std::string_view kHelpName = "help";

// The left column of the help. A short name of 0 means there is none, and an optional value is
// shown attached: short name j, long name jobs and value name N give "-j, --jobs N", or "-j,
// --jobs[=N]" when the value is optional.
std::string option_label(const OptionDefinition& definition) {
    std::string label;
    if (definition.short_name != 0) label = std::string("-") + definition.short_name + ", ";
    label += "--" + definition.long_name;
    if (definition.optional_value) return label + "[=" + definition.value_name + "]";
    if (!definition.value_name.empty()) label += " " + definition.value_name;
    return label;
}

// Lower bound applied by help_width alone; the functions that take a width use it as given.
constexpr std::size_t kNarrowestHelp = 40;

// Splits at any whitespace, so line breaks and repeated blanks in a help text do not survive into
// the wrapped output.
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
    // The lead does not count as a word, so the first word stays beside it even when the two
    // together exceed the width.
    bool line_has_word = false;
    for (const auto& word : words) {
        const std::size_t line_length = text.size() - line_start;
        // The 1 is the blank before the word. At width 80, a line of 75 takes a word of 4 (75 + 1
        // + 4 = 80), but a word of 5 moves to the next line.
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
                           std::vector<OptionDefinition> definitions)
    : program_(std::move(program)),
      description_(std::move(description)),
      definitions_(std::move(definitions)) {}

// Falls back to 80 columns when standard output is not a terminal, the size query fails, or the
// terminal reports 0 columns. A 20-column terminal is treated as 40.
std::size_t OptionParser::help_width() {
    winsize size{};
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        return std::max<std::size_t>(size.ws_col, kNarrowestHelp);
    }
    return 80;
}

// Each option becomes one item, blank included, so wrapping never splits an option from its value
// name.
std::string OptionParser::usage_line(std::size_t width) const {
    std::vector<std::string> items{"[-h]"};
    for (const auto& definition : definitions_) {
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

// The usage line that precedes an error. It spells out -h and, if the table gives "version" a
// short name, that letter; the other options are covered by [OPTION].
std::string OptionParser::short_usage_line() const {
    std::string line = "usage: " + program_ + " [-h]";
    for (const auto& definition : definitions_) {
        if (definition.long_name == "version" && definition.short_name != 0) {
            line += std::string(" [-") + definition.short_name + "]";
        }
    }
    return line + " [OPTION]...";
}

std::string OptionParser::help_text(std::size_t width) const {
    std::vector<std::pair<std::string, std::string>> rows{
        {"-h, --help", "show this help message and exit"}};
    for (const auto& definition : definitions_)
        rows.emplace_back(option_label(definition), definition.help);
    std::size_t label_width = 0;
    for (const auto& row : rows) label_width = std::max(label_width, row.first.size());
    // Caps the label column so that long labels cannot squeeze the help: at width 80 the cap is 80
    // / 3 = 26, at width 120 it is 30.
    label_width = std::min<std::size_t>({label_width, 30, width / 3});
    // The 4 is the two blanks before a label plus at least two after it.
    const std::size_t help_column = label_width + 4;

    std::string text = usage_line(width) + "\n\n" +
                       wrap_words(words_of(description_), "", 0, width) + "\n\noptions:\n";
    for (const auto& [label, help] : rows) {
        std::string lead = "  " + label;
        // A label too long for its column gets a line of its own, and its help starts on the next
        // one. This test also keeps the unsigned subtraction below from wrapping around.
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

// Accepts a full name or any prefix of one. An exact match wins first, whatever its generation;
// otherwise the lowest generation with a match decides. With "plan" in generation 0 and "pipeline"
// in generation 1, "p" names "plan"; with both in generation 0 it is ambiguous.
OptionParser::Resolution OptionParser::resolve_long(std::string_view written) const {
    struct Candidate {
        std::string_view name;
        int generation;
        const OptionDefinition* definition;  // nullptr: --help
    };
    std::vector<Candidate> candidates;
    int last_generation = 0;
    const auto consider = [&](std::string_view name, int generation,
                              const OptionDefinition* definition) {
        last_generation = std::max(last_generation, generation);
        // An empty name, as in "--=x", is a prefix of every name and so makes all of them
        // candidates.
        if (name.starts_with(written)) candidates.push_back({name, generation, definition});
    };
    consider(kHelpName, 0, nullptr);
    for (const auto& definition : definitions_)
        consider(definition.long_name, definition.generation, &definition);
    const auto named = [](const Candidate& candidate) {
        Resolution resolution;
        resolution.kind =
            candidate.definition == nullptr ? Resolution::Kind::kHelp : Resolution::Kind::kOption;
        resolution.definition = candidate.definition;
        return resolution;
    };
    // Without this pass a name that is also the start of another, such as "pipeline" beside
    // "pipeline-review" in one generation, could never be selected.
    for (const auto& candidate : candidates) {
        if (candidate.name == written) return named(candidate);
    }
    // The oldest generation with any match decides: one match names it, several are ambiguous.
    for (int generation = 0; generation <= last_generation; ++generation) {
        std::vector<const Candidate*> within;
        for (const auto& candidate : candidates) {
            if (candidate.generation <= generation) within.push_back(&candidate);
        }
        if (within.size() == 1) return named(*within.front());
        if (within.size() > 1) {
            Resolution resolution;
            resolution.kind = Resolution::Kind::kAmbiguous;
            for (const Candidate* candidate : within)
                resolution.matches.emplace_back(candidate->name);
            return resolution;
        }
    }
    // Nothing matched. parse reports this as an unrecognized argument only if a default Resolution
    // has the kind kUnknown.
    return {};
}

namespace {

// Edits between two names, a swap of neighbours counting as one (optimal string alignment).
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b; row 0 and
    // column 0 are pure insertions or deletions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + substitution});
            // Two crossed neighbours cost one edit instead of two: "paln" against "plan" takes
            // d[1][1] + 1 = 1. The tests on i and j keep the indexes from going below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> OptionParser::nearest_long(std::string_view written) const {
    // A third of the name may be mistyped, and at least one letter: "aply" is "apply", "xyz"
    // is nothing.
    const std::size_t allowed = std::max<std::size_t>(1, written.size() / 3);
    std::optional<std::string> nearest;
    // Starting one above the limit lets the strict comparison accept distances up to allowed. On a
    // tie the earlier definition stays, and "help", considered last, loses.
    std::size_t best = allowed + 1;
    const auto consider = [&](std::string_view name) {
        const std::size_t distance = edit_distance(written, name);
        if (distance < best) {
            best = distance;
            nearest = std::string(name);
        }
    };
    for (const auto& definition : definitions_) consider(definition.long_name);
    consider(kHelpName);
    return nearest;
}

// Returns a pointer into definitions_, or nullptr for an unknown letter. parse handles 'h' before
// calling this.
const OptionDefinition* OptionParser::short_definition(char name) const {
    const auto found =
        std::find_if(definitions_.begin(), definitions_.end(),
                     [&](const OptionDefinition& s) { return s.short_name == name; });
    return found == definitions_.end() ? nullptr : &*found;
}

// The first error or help request ends the parse, so order counts: "--help --nonsense" shows the
// help, "--nonsense --help" is an error.
OptionParse OptionParser::parse(const std::vector<std::string>& args) const {
    OptionParse result;
    const auto failed = [&](const std::string& message) {
        result.outcome = OptionParse::Outcome::kUsageError;
        result.text = usage_error(message);
        return result;
    };
    const auto help = [&] {
        result.outcome = OptionParse::Outcome::kHelp;
        result.text = help_text(help_width());
        return result;
    };
    // values keeps the last value and occurrences all of them in order: "--select a --select b"
    // leaves "b" in one and "a", "b" in the other. The copy has to come before the move.
    const auto take = [&](const OptionDefinition& definition, std::string value) {
        result.values[definition.long_name] = value;
        result.occurrences[definition.long_name].push_back(std::move(value));
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            std::string rest;
            for (std::size_t j = i + 1; j < args.size(); ++j)
                rest += (rest.empty() ? "" : " ") + args[j];
            // No positional arguments are accepted, so "--" may only come last. The second test
            // catches a following empty argument, which leaves rest empty.
            if (!rest.empty() || i + 1 < args.size())
                return failed("unrecognized arguments: " + rest);
            break;
        }
        // Rejects plain words, the empty string and a lone "-", and guarantees that arg[1] exists
        // below.
        if (arg.size() < 2 || arg[0] != '-') return failed("unrecognized arguments: " + arg);
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            const bool has_value = equals != std::string::npos;
            // For "--jobs=4" equals is 6, so 4 characters from position 2 give "jobs". Only the
            // first '=' splits: "--backend-config=key=v" has the value "key=v".
            const std::string name = arg.substr(2, has_value ? equals - 2 : std::string::npos);
            const Resolution resolution = resolve_long(name);
            switch (resolution.kind) {
                case Resolution::Kind::kAmbiguous: {
                    std::string message = "ambiguous option: --" + name + " could match";
                    for (std::size_t m = 0; m < resolution.matches.size(); ++m)
                        message += (m == 0 ? " --" : ", --") + resolution.matches[m];
                    return failed(message);
                }
                case Resolution::Kind::kUnknown: {
                    std::string message = "unrecognized arguments: " + arg;
                    if (const auto nearest = nearest_long(name))
                        message += " (did you mean --" + *nearest + "?)";
                    return failed(message);
                }
                case Resolution::Kind::kHelp:
                    if (has_value)
                        return failed("argument --help: ignored explicit argument '" +
                                      arg.substr(equals + 1) + "'");
                    return help();
                case Resolution::Kind::kOption:
                    break;
            }
            // Only kOption gets past the switch, so the definition pointer is set here.
            const OptionDefinition& definition = *resolution.definition;
            // An empty value_name marks a flag. It is recorded with an empty string, so its
            // presence in the maps is what tells it was given.
            if (definition.value_name.empty()) {
                if (has_value)
                    return failed("argument --" + definition.long_name +
                                  ": ignored explicit argument '" + arg.substr(equals + 1) + "'");
                take(definition, "");
            } else if (has_value) {
                take(definition, arg.substr(equals + 1));
            } else if (definition.optional_value) {
                // Its value only ever comes after "=": the next argument is not its.
                take(definition, "");
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, even with a leading '-';
                // advancing i keeps it from being parsed as an option.
                take(definition, args[++i]);
            } else {
                return failed("argument --" + definition.long_name + ": expected one argument");
            }
            continue;
        }
        // A cluster of short options; a value-taking one takes the rest of the cluster, or
        // else the next argument.
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const char letter = arg[at];
            // Help wins over the letters after it, which stay unchecked. An h behind a
            // value-taking letter is part of that value and never gets here.
            if (letter == 'h') return help();
            const OptionDefinition* definition = short_definition(letter);
            if (definition == nullptr)
                return failed("unrecognized arguments: -" + std::string(1, letter));
            if (definition->value_name.empty()) {
                take(*definition, "");
                continue;
            }
            if (at + 1 < arg.size()) {
                take(*definition, arg.substr(at + 1));
            } else if (i + 1 < args.size()) {
                take(*definition, args[++i]);
            } else {
                return failed("argument -" + std::string(1, letter) + ": expected one argument");
            }
            // The value used up the rest of the cluster or the next argument. In "-vj4", with v a
            // flag and j taking a value, the loop must stop at j or "4" would be looked up as an
            // option.
            break;
        }
    }
    return result;
}

}  // namespace app
