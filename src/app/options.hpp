#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform {

struct OptionSpec {
    std::string long_name;   // without the leading "--"
    char short_name = 0;     // 0: long form only
    std::string value_name;  // empty: a flag
    std::string help;
};

struct OptionParse {
    enum class Outcome { kRun, kHelp, kUsageError };
    Outcome outcome = Outcome::kRun;
    // Long name -> value of the last occurrence ("" for a flag). Absent when not given.
    std::map<std::string, std::string> values;
    // Long name -> the values of every occurrence, in order (for options that repeat).
    std::map<std::string, std::vector<std::string>> occurrences;
    // The help text (kHelp) or "usage line\nprogram: error: message\n" (kUsageError).
    std::string text;
};

// GNU command line through getopt_long: unambiguous prefixes of long options, --opt=value
// and --opt value, -h/--help, last occurrence wins. Positional arguments are refused.
class OptionParser {
  public:
    OptionParser(std::string program, std::string description, std::vector<OptionSpec> specs);

    OptionParse parse(const std::vector<std::string>& args) const;
    std::string usage_line() const;
    std::string help_text() const;
    // A usage error raised after parsing (a value of the wrong form).
    std::string usage_error(const std::string& message) const;

  private:
    std::string program_;
    std::string description_;
    std::vector<OptionSpec> specs_;
};

}  // namespace platform
