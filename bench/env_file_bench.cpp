// Loading a large .env: the whole program with 40k entries against the same program with
// a .env of 40k comment lines (read and parsed, nothing set), the growth from 10k to 40k
// entries, and, for scale, one getenv and setenv per entry, which grows quadratically.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "platform/env_file.hpp"
#include "platform/file_system.hpp"
#include "platform/process.hpp"

namespace {

std::string env_text(int entries, bool comments) {
    std::string text;
    for (int i = 0; i < entries; ++i) {
        text += comments ? "# TFR_BENCH_" : "TFR_BENCH_";
        text += std::to_string(i) + "=value-" + std::to_string(i) + "\n";
    }
    return text;
}

// The program started in `dir`, where .env holds `text`; it stops after loading because
// no repository URL is set.
double program_seconds(const std::string& dir, const std::string& text) {
    std::ofstream(dir + "/.env", std::ios::binary) << text;
    return bench::median_seconds(5, [&] {
        platform::CommandOptions options;
        options.working_dir = dir;
        platform::run_command({"env", "-u", "REPO_URL", TFRUNNER_BINARY}, options);
    });
}

// Runs `work` in a child, so that each run starts from the same environment.
double child_seconds(const std::function<void()>& work) {
    return bench::median_seconds(3, [&] {
        const pid_t child = fork();
        if (child == 0) {
            work();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    });
}

}  // namespace

int main() {
    char pattern[] = "/tmp/tfrunner-bench.XXXXXX";
    const std::string dir = mkdtemp(pattern);

    const double ours = program_seconds(dir, env_text(40000, false));
    const double comments = program_seconds(dir, env_text(40000, true));
    bench::report("tfrunner, .env of 40k entries", ours, comments, ".env of 40k comment lines");
    const double small = program_seconds(dir, env_text(10000, false));
    bench::report("tfrunner, .env of 40k entries", ours, small, ".env of 10k entries");

    const auto entries = platform::parse_env_text(env_text(40000, false)).entries;
    const double loaded = child_seconds([&] { platform::apply_env_entries(entries); });
    const double one_by_one = child_seconds([&] {
        for (const auto& entry : entries) {
            if (std::getenv(entry.key.c_str()) == nullptr)
                setenv(entry.key.c_str(), entry.value.c_str(), 1);
        }
    });
    bench::report("apply_env_entries, 40k entries", loaded, one_by_one, "getenv + setenv each");

    platform::remove_tree(dir);
    return 0;
}
