// The site's DNS registration tool, run after every apply.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "folder_context.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "runner.hpp"
#include "shared_resources.hpp"

namespace {

// Used when HOSTRIG_PATH is unset or set to an empty string.
constexpr const char* kDefaultHostrigPath = "/myapps/bin/hostrig";

// Keeps the summary on one line: line breaks, quotes, backslashes and other control
// characters are escaped.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                // The cast matters where plain char is signed: a byte of 0x80 or above would be
                // negative there, compare below 0x20 and be escaped. With it, UTF-8 text passes
                // through unchanged.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    // Room for a backslash, an x, two hex digits and the terminating null: byte
                    // 0x1b becomes \x1b.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace

std::string hostrig_path() {
    const char* configured = std::getenv("HOSTRIG_PATH");
    return configured != nullptr && *configured != '\0' ? configured : kDefaultHostrigPath;
}

// An empty args marks the first argument, which gets no comma: {"a", "b"} gives args=["a", "b"].
// Since every part is escaped, a quote inside the tool's output cannot end its field early.
std::string dns_summary_line(const std::vector<std::string>& argv, int exit_status,
                             std::string_view out, std::string_view err) {
    std::string args;
    for (const auto& arg : argv) args += (args.empty() ? "\"" : ", \"") + escaped(arg) + "\"";
    return "DNS registration: args=[" + args + "] exit_status=" + std::to_string(exit_status) +
           " stdout=\"" + escaped(out) + "\" stderr=\"" + escaped(err) + "\"";
}

// A CommandFailed is rethrown once its exit status is noted, so the caller's remaining steps are
// skipped and no summary line is written.
void TerraformRunner::_register_dns() {
    const std::vector<std::string> argv{hostrig_path(), "--action=pihole_add", "--confirm",
                                        "--once"};
    platform::CommandResult result;
    try {
        // The lock covers just the tool's run; it is released before the status is noted or the
        // summary written, also when the run throws.
        const std::lock_guard turn(dns_tool_lock());
        result = platform::run_checked(argv);
    } catch (const platform::CommandFailed& failure) {
        folder_context::note_dns_exit_status(failure.exit_status());
        throw;
    }
    folder_context::note_dns_exit_status(result.exit_status);
    platform::write_line(
        dns_summary_line(argv, result.exit_status, result.stdout_text, result.stderr_text));
}
