// A plan that prints a large output (256 MiB unless TFRUNNER_BENCH_MIB says otherwise),
// through the plan step (run_plan) with the fake terraform, against `cat` of the same bytes into
// /dev/null, against `cat FILE | cat > /dev/null`, and against what Terraform's output file
// costs at best: `cat FILE > spool; cat spool > /dev/null` in the same directory. Reports the
// plan's peak memory against the output size: one copy of the output plus a small, fixed
// overhead is the goal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "steps/preparation_steps.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::size_t output_mib() {
    const char* text = getenv("TFRUNNER_BENCH_MIB");
    return text != nullptr ? std::stoul(text) : 256;
}

// The scratch area: a folder with main.tf and the plan output file, removed at exit.
class Workload {
  public:
    Workload() {
        std::string pattern = (fs::temp_directory_path() / "tfrunner-bench.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        fs::create_directories(root_ / "stack");
        std::ofstream(root_ / "stack/main.tf") << "";
        // Plan-like lines, written a mebibyte at a time so that making them costs no memory.
        std::string chunk;
        for (int i = 0; chunk.size() < (1u << 20); ++i)
            chunk += "  + resource \"terraform_data\" \"server_" + std::to_string(i) + "\" {}\n";
        chunk.resize(1u << 20);
        std::ofstream out(root_ / "plan.out", std::ios::binary);
        for (std::size_t i = 0; i < output_mib(); ++i) out.write(chunk.data(), chunk.size());
        bytes_ = output_mib() << 20;

        const std::string path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (std::string(TFRUNNER_SOURCE_DIR) + "/tests/fixtures/bin:" + path).c_str(),
               1);
        setenv("FAKE_TF_STDOUT_FILE", output_file().c_str(), 1);
        unsetenv("FAKE_TF_RECORD");
    }
    ~Workload() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Workload(const Workload&) = delete;
    Workload& operator=(const Workload&) = delete;

    std::string folder() const { return (root_ / "stack").string(); }
    std::string output_file() const { return (root_ / "plan.out").string(); }
    std::size_t bytes() const { return bytes_; }

  private:
    fs::path root_;
    std::size_t bytes_ = 0;
};

Workload& workload() {
    static Workload instance;
    return instance;
}

// Our standard output and error go to /dev/null while the guard lives.
class OutputToDevNull {
  public:
    OutputToDevNull() : out_(dup(STDOUT_FILENO)), err_(dup(STDERR_FILENO)) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~OutputToDevNull() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out_, STDOUT_FILENO);
        dup2(err_, STDERR_FILENO);
        close(out_);
        close(err_);
    }
    OutputToDevNull(const OutputToDevNull&) = delete;
    OutputToDevNull& operator=(const OutputToDevNull&) = delete;

  private:
    int out_;
    int err_;
};

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// `cat FILE > DESTINATION`, DESTINATION opened with open_flags; whether cat succeeded.
bool spawn_cat(const std::string& file, const std::string& destination, int open_flags) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, destination.c_str(), open_flags,
                                     0600);
    char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 1;
    return rc == 0 && waitpid(pid, &status, 0) == pid && status == 0;
}

void BM_CatToDevNull(benchmark::State& state) {
    const std::string file = workload().output_file();
    for (auto _ : state) {
        if (!spawn_cat(file, "/dev/null", O_WRONLY)) {
            state.SkipWithError("cat failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * workload().bytes()));
}

// `cat FILE > spool; cat spool > /dev/null` beside the folder: the output stored in a file on
// the same file system and read back once, which is the least an on-disk spool can cost.
void BM_SpoolAndReadBack(benchmark::State& state) {
    const std::string file = workload().output_file();
    const std::string spool = workload().folder() + "/spool";
    for (auto _ : state) {
        const bool done = spawn_cat(file, spool, O_WRONLY | O_CREAT | O_TRUNC) &&
                          spawn_cat(spool, "/dev/null", O_WRONLY);
        unlink(spool.c_str());
        if (!done) {
            state.SkipWithError("cat > spool; cat spool failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * workload().bytes()));
}

// `cat FILE | cat > /dev/null`: the bytes cross one pipe into a reader that passes them on,
// as the plan's bytes do on their way through us.
void BM_CatThroughCat(benchmark::State& state) {
    const std::string file = workload().output_file();
    for (auto _ : state) {
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        posix_spawn_file_actions_t writer_actions;
        posix_spawn_file_actions_init(&writer_actions);
        posix_spawn_file_actions_adddup2(&writer_actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_t reader_actions;
        posix_spawn_file_actions_init(&reader_actions);
        posix_spawn_file_actions_adddup2(&reader_actions, pipe_fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&reader_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        char* writer_argv[] = {const_cast<char*>("cat"), const_cast<char*>(file.c_str()), nullptr};
        char* reader_argv[] = {const_cast<char*>("cat"), nullptr};
        pid_t writer = -1;
        pid_t reader = -1;
        const int writer_rc =
            posix_spawnp(&writer, "cat", &writer_actions, nullptr, writer_argv, environ);
        const int reader_rc =
            posix_spawnp(&reader, "cat", &reader_actions, nullptr, reader_argv, environ);
        posix_spawn_file_actions_destroy(&writer_actions);
        posix_spawn_file_actions_destroy(&reader_actions);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        int writer_status = 1;
        int reader_status = 1;
        if (writer_rc == 0) waitpid(writer, &writer_status, 0);
        if (reader_rc == 0) waitpid(reader, &reader_status, 0);
        if (writer_status != 0 || reader_status != 0) {
            state.SkipWithError("cat | cat failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * workload().bytes()));
}

void BM_PlanStep(benchmark::State& state) {
    for (auto _ : state) {
        bool planned = false;
        {
            const OutputToDevNull quiet;
            planned = run_plan(TerraformSettings{}, workload().folder(), std::nullopt).succeeded;
        }
        if (!planned) {
            state.SkipWithError("plan failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * workload().bytes()));
    const double output = static_cast<double>(workload().bytes()) / (1 << 20);
    state.counters["output_MiB"] = output;
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    state.counters["peak_rss_per_output"] = peak_rss_mib() / output;
}

// The references first, so that the process's peak memory belongs to the plan.
BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CatThroughCat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SpoolAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlanStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
