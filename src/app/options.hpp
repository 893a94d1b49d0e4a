#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct OptionDefinition {
    std::string long_name;   // without the leading "--"
    char short_name = 0;     // 0: long form only
    std::string value_name;  // empty: a flag
    std::string help;
    // Options of a later generation never take an abbreviation an earlier one had: a prefix
    // is first looked up among generation 0, then 0 and 1, and so on.
    int generation = kLatestGeneration;
    // The value may be left out, and is then given only as --name=value (getopt_long's
    // optional argument); the occurrence's value is "" without it.
    bool optional_value = false;
    static constexpr int kLatestGeneration = 3;
};

struct OptionParse {
    enum class Outcome { kRun, kHelp, kUsageError };
    Outcome outcome = Outcome::kRun;
    // Long name -> value of the last occurrence ("" for a flag). Absent when not given.
    std::map<std::string, std::string> values;
    // Long name -> the values of every occurrence, in order (for options that repeat).
    std::map<std::string, std::vector<std::string>> occurrences;
    // The help text (kHelp) or "short usage line\nprogram: error: message\n" (kUsageError).
    std::string text;
};

// The GNU command line, read in one pass from left to right: unambiguous prefixes of long
// options, --opt=value and --opt value (the next argument, whatever it starts with), short
// options alone or clustered, -h/--help, "--" ending the options; the last occurrence wins.
// Positional arguments are refused. A prefix names the option it named before newer
// options existed (OptionDefinition::generation). The first mistake, left to right, is the one
// reported; an unknown long option is told the nearest known one.
class OptionParser {
  public:
    OptionParser(std::string program, std::string description,
                 std::vector<OptionDefinition> definitions);

    // The help's width: the terminal's columns when standard output is one, else 80.
    static std::size_t help_width();

    OptionParse parse(const std::vector<std::string>& args) const;
    // Every option, as the help shows it, wrapped to width columns.
    std::string usage_line(std::size_t width = 80) const;
    // The one line a usage error starts with.
    std::string short_usage_line() const;
    // The help, wrapped to width columns (a help text is broken only at blanks).
    std::string help_text(std::size_t width = 80) const;
    // A usage error raised after parsing (a value of the wrong form).
    std::string usage_error(const std::string& message) const;

    // What a long option's name as written (without "--" and "=value") names: the one place
    // a prefix is resolved, for the parse and for its messages alike.
    struct Resolution {
        enum class Kind { kOption, kHelp, kAmbiguous, kUnknown };
        Kind kind = Kind::kUnknown;
        const OptionDefinition* definition = nullptr;  // kOption
        std::vector<std::string> matches;  // kAmbiguous: the names it could be, in order
    };
    Resolution resolve_long(std::string_view written) const;
    // The known long option nearest to an unknown one, when one is near enough to be a typo.
    std::optional<std::string> nearest_long(std::string_view written) const;

  private:
    const OptionDefinition* short_definition(char name) const;

    std::string program_;
    std::string description_;
    std::vector<OptionDefinition> definitions_;
};

}  // namespace app
