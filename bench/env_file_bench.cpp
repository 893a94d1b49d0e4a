// Loading a large .env: the whole program with 40k entries against the same program with
// a .env of 40k comment lines (read and parsed, nothing set), the growth from 10k to 40k
// entries, and, for scale, one getenv and setenv per entry, which grows quadratically.
// Times are the children's CPU seconds, which a busy machine disturbs far less than the
// wall clock.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "platform/files/env_file.hpp"
#include "platform/files/file_system.hpp"
#include "platform/process/process.hpp"

namespace {

double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Median CPU seconds that the children `work` starts and waits for take, over `runs` runs.
double median_child_cpu(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double before = children_cpu_seconds();
        work();
        times.push_back(children_cpu_seconds() - before);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Short lines, so that 40k entries stay well below the 1 MiB a .env may hold.
std::string env_text(int entries, bool comments) {
    std::string text;
    for (int i = 0; i < entries; ++i) {
        text += comments ? "# V" : "V";
        text += std::to_string(i) + "=v" + std::to_string(i) + "\n";
    }
    return text;
}

// The program started in `dir`, where .env holds `text`; it stops after loading because
// no repository URL is set.
double program_seconds(const std::string& dir, const std::string& text) {
    std::ofstream(dir + "/.env", std::ios::binary) << text;
    return median_child_cpu(5, [&] {
        platform::CommandOptions options;
        options.working_dir = dir;
        const auto result =
            platform::run_command({"env", "-u", "REPO_URL", TFRUNNER_BINARY}, options);
        if (result.stderr_text.view().find("Loaded configuration from .env") == std::string::npos) {
            std::fprintf(stderr, "the program did not load .env:\n%s\n",
                         result.stderr_text.str().c_str());
            std::exit(1);
        }
    });
}

// Runs `work` in a child, so that each run starts from the same environment.
double child_seconds(const std::function<void()>& work) {
    return median_child_cpu(3, [&] {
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
