#include "platform/process/spawn_failure.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

#include "platform/files/file_system.hpp"
#include "text/strings.hpp"
#include "text/visible_text.hpp"

namespace platform {
namespace {

// Linux refuses any single argument or environment entry longer than this (MAX_ARG_STRLEN).
constexpr std::size_t kLongestEntry = std::size_t{32} * 4096;

// Outside text (a script's first line, a variable's name) made safe to show, shortened.
std::string shown(std::string_view text) {
    return visible_text(text.substr(0, 200));
}

// Where posix_spawnp found (or would have found) the program: the first entry of that name
// on PATH, whatever its kind or permissions.
std::optional<std::string> locate(const std::string& program) {
    struct stat info {};
    if (program.find('/') != std::string::npos) {
        if (stat(program.c_str(), &info) == 0) return program;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
    for (;;) {
        const auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        const std::string candidate = join_path(dir.empty() ? "." : dir, program);
        if (stat(candidate.c_str(), &info) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

// The interpreter named on a script's "#!" line, if it has one.
std::optional<std::string> interpreter_of(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char start[2] = {};
    if (!in.read(start, 2) || start[0] != '#' || start[1] != '!') return std::nullopt;
    std::string line;
    std::getline(in, line);
    const std::string_view named = trim_start(line, " \t");
    return std::string(named.substr(0, named.find_first_of(" \t\r")));
}

struct Sizes {
    std::size_t bytes = 0;  // strings, their terminators and the pointers to them
    std::size_t count = 0;
    std::size_t longest = 0;  // the longest single string
    std::string longest_text;
};

Sizes measure(char* const* strings) {
    Sizes sizes;
    for (; strings != nullptr && *strings != nullptr; ++strings) {
        const std::size_t length = std::strlen(*strings);
        sizes.bytes += length + 1 + sizeof(char*);
        ++sizes.count;
        if (length > sizes.longest) {
            sizes.longest = length;
            sizes.longest_text = *strings;
        }
    }
    return sizes;
}

// E2BIG: the arguments and the environment together exceed the system's limit, or one
// string alone is too long. Say which of the two is to blame, with the figures.
std::string too_large_reason(const std::vector<std::string>& argv, char* const* envp) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const Sizes arg_sizes = measure(args.data());
    const Sizes env_sizes = measure(envp);
    const long limit = sysconf(_SC_ARG_MAX);
    const std::string limit_text = limit > 0 ? "; arguments and environment together may hold " +
                                                   std::to_string(limit) + " bytes"
                                             : "";

    if (env_sizes.longest > kLongestEntry && env_sizes.longest >= arg_sizes.longest) {
        const std::string_view entry = env_sizes.longest_text;
        return "the environment is too large: variable '" +
               shown(entry.substr(0, entry.find('='))) + "' holds " +
               std::to_string(env_sizes.longest) + " bytes, more than the " +
               std::to_string(kLongestEntry) + " one variable may hold";
    }
    if (arg_sizes.longest > kLongestEntry) {
        return "the argument list is too large: one argument holds " +
               std::to_string(arg_sizes.longest) + " bytes, more than the " +
               std::to_string(kLongestEntry) + " one argument may hold";
    }
    if (env_sizes.bytes >= arg_sizes.bytes) {
        return "the environment is too large (" + std::to_string(env_sizes.bytes) + " bytes in " +
               std::to_string(env_sizes.count) + " variables" + limit_text + ")";
    }
    return "the argument list is too large (" + std::to_string(arg_sizes.bytes) + " bytes in " +
           std::to_string(arg_sizes.count) + " arguments" + limit_text + ")";
}

// ENOENT although the program exists: its interpreter or loader is missing.
std::string missing_part_reason(const std::string& path) {
    if (const auto interpreter = interpreter_of(path)) {
        return "its interpreter '" + shown(*interpreter) + "' does not exist";
    }
    return "'" + shown(path) + "' needs a loader or library that does not exist";
}

std::string permission_reason(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return "'" + shown(path) + "' is a directory";
    }
    if (access(path.c_str(), X_OK) != 0) return "'" + shown(path) + "' is not executable";
    if (const auto interpreter = interpreter_of(path)) {
        return "its interpreter '" + shown(*interpreter) + "' cannot be run";
    }
    return "permission to run '" + shown(path) + "' was denied";
}

}  // namespace

CommandCannotStart::CommandCannotStart(int error, const std::string& program,
                                       const std::string& reason)
    : std::system_error(error, std::generic_category()),
      message_("cannot start '" + shown(program) + "': " + reason) {}

void throw_start_failure(int error, const std::vector<std::string>& argv,
                         const CommandOptions& options, char* const* envp) {
    const std::string& program = argv.front();
    if (error == E2BIG) throw CommandCannotStart(error, program, too_large_reason(argv, envp));
    if (error != ENOENT && error != EACCES) {
        throw CommandCannotStart(error, program, std::strerror(error));
    }
    // The working directory may have vanished (or lost its permissions) since it was checked.
    if (options.working_dir) check_enterable_directory(*options.working_dir);
    const auto path = locate(program);
    if (!path) throw CommandNotFound(program);
    if (error == ENOENT) throw CommandCannotStart(error, program, missing_part_reason(*path));
    throw CommandCannotStart(error, program, permission_reason(*path));
}

}  // namespace platform
