// The site's DNS registration tool, run after every apply.

#include "steps/dns_registration.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/process/process.hpp"
#include "platform/terminal/console.hpp"
#include "steps/shared_resources.hpp"
#include "text/utf8.hpp"
#include "text/visible_text.hpp"

namespace {

constexpr const char* kDefaultHostrigPath = "/myapps/bin/hostrig";
// How much of a failed tool's standard error its error line carries: the end, where the
// cause usually stands, bounded so that a flood cannot bury the log.
constexpr std::size_t kStderrLinesShown = 20;
constexpr std::size_t kStderrBytesShown = 4096;

// The last lines of text (without its final line break), at most kStderrLinesShown lines and
// kStderrBytesShown bytes; a line cut by the byte bound starts at a character boundary.
std::string_view tail_lines(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::size_t start = 0;
    std::size_t end = text.size();
    for (std::size_t lines = 0; lines < kStderrLinesShown; ++lines) {
        const auto newline = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        if (newline == std::string_view::npos) {
            start = 0;
            break;
        }
        start = newline + 1;
        end = newline;
    }
    if (text.size() - start > kStderrBytesShown) {
        start = text.size() - kStderrBytesShown;
        while (start < text.size() && utf8_continuation(static_cast<unsigned char>(text[start])))
            ++start;
    }
    return text.substr(start);
}

// Keeps the summary on one line: line breaks, quotes, backslashes and other control
// characters are escaped. The tool's other bytes stay as it wrote them.
std::string escaped(std::string_view text) {
    return escaped_text(text, {.quote = '"', .check_above_ascii = false});
}

}  // namespace

std::string hostrig_path() {
    const char* configured = std::getenv("HOSTRIG_PATH");
    return configured != nullptr && *configured != '\0' ? configured : kDefaultHostrigPath;
}

std::string dns_summary_line(const std::vector<std::string>& argv, int exit_status,
                             std::string_view out, std::string_view err) {
    std::string args;
    for (const auto& arg : argv) args += (args.empty() ? "\"" : ", \"") + escaped(arg) + "\"";
    return "DNS registration: args=[" + args + "] exit_status=" + std::to_string(exit_status) +
           " stdout=\"" + escaped(out) + "\" stderr=\"" + escaped(err) + "\"";
}

namespace {

std::vector<std::string> dns_arguments() {
    return {hostrig_path(), "--action=pihole_add", "--confirm", "--once"};
}

}  // namespace

StepOutcome run_dns_registration() {
    return run_step({
        .arguments = dns_arguments,
        .exclusive = &dns_tool_lock(),
        .on_success =
            [](const platform::CommandResult& result) {
                platform::write_line(dns_summary_line(dns_arguments(), result.exit_status,
                                                      result.stdout_text, result.stderr_text));
            },
        // The tool's words pass through as they came, like Terraform's: the folder's guard
        // reports them.
        // A missing tool is a failed run here, so that its message can name the setting.
        .missing_program_fails = true,
        .failures_to_folder = true,
        .failed_text_for_folder =
            [](const std::vector<std::string>& argv, const platform::CommandResult& result) {
                // Only a program that never started fails with a success status.
                if (result.exit_status == 0) {
                    return std::string(platform::CommandNotFound(argv[0]).what()) +
                           " (HOSTRIG_PATH names the DNS tool; default " + kDefaultHostrigPath +
                           ")";
                }
                const platform::CommandFailed failure(argv, result.exit_status, result.stderr_text);
                // The exit status alone says nothing; the tool's own words say what went wrong.
                const std::string_view said = tail_lines(failure.stderr_text());
                if (said.empty()) return std::string(failure.what());
                return std::string(failure.what()) + " Its standard error ends:\n" +
                       std::string(said);
            },
    });
}
