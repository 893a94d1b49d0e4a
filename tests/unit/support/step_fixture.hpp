#pragma once
// Shared by the Terraform step tests: a step's output captured, Ctrl-C sent and handled, and
// the fake terraform on PATH.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/signals/interrupt.hpp"
#include "platform/terminal/logging.hpp"
#include "steps/apply_destroy.hpp"
#include "steps/preparation_steps.hpp"
#include "steps/terraform_command.hpp"
#include "support/current_dir.hpp"
#include "support/fake_programs.hpp"
#include "support/files.hpp"
#include "support/log_text.hpp"
#include "support/scoped_env.hpp"
#include "support/stdio_redirect.hpp"
#include "support/temp_dir.hpp"

namespace step_test {

namespace fs = std::filesystem;

// Every Terraform setting at its default: colour, no -detailed-exitcode, the output files in
// our current directory.
inline const TerraformSettings kPlainRun{};
using namespace test_support;

// What a step wrote: its log records and its standard output, and whether Ctrl-C came out
// of it (any other exception is passed on).
struct StepOutput {
    bool result = false;
    bool interrupted = false;
    std::vector<std::string> log;
    std::string out;
};

template <typename Step>
StepOutput capture(Step&& step) {
    platform::setup_logging();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    StepOutput output;
    try {
        output.result = step();
    } catch (const platform::Interrupted&) {
        output.interrupted = true;
    } catch (...) {
        output.out = testing::internal::GetCapturedStdout();
        std::cerr << testing::internal::GetCapturedStderr();
        throw;
    }
    output.out = testing::internal::GetCapturedStdout();
    output.log = log_records(testing::internal::GetCapturedStderr());
    return output;
}

// Sends SIGINT to our own process (as `kill -INT` would: the runner passes one on to the
// child) from a helper thread, as soon as `ready()` holds (checked every 10 ms, for a
// minute at most). The interrupts are blocked in every thread, so the main thread takes it
// where it waits.
class SigintWhen {
  public:
    explicit SigintWhen(std::function<bool()> ready)
        : thread_([this, ready = std::move(ready)] {
              for (int i = 0; i < 6000 && !ready(); ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              sent_at_ = std::chrono::steady_clock::now();
              kill(getpid(), SIGINT);
          }) {}
    ~SigintWhen() { join(); }
    SigintWhen(const SigintWhen&) = delete;
    SigintWhen& operator=(const SigintWhen&) = delete;

    // When the signal went; waits for it first.
    std::chrono::steady_clock::time_point sent_at() {
        join();
        return sent_at_;
    }

  private:
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    std::chrono::steady_clock::time_point sent_at_;
    std::thread thread_;
};

// The progress line's ticks in `out`, in tenths of a second.
inline std::vector<int> progress_ticks(const std::string& out) {
    static const std::regex tick(R"(\rAPPLY in progress\.\.\. (\d+)\.(\d)s)");
    std::vector<int> tenths;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), tick); it != std::sregex_iterator();
         ++it) {
        tenths.push_back(std::stoi((*it)[1]) * 10 + std::stoi((*it)[2]));
    }
    return tenths;
}

// The ticks a loaded machine may show: the first at once, each later one at least 0.9 s after
// the one before (a pause is never cut short, but may run long).
inline void expect_ticks_a_second_apart(const std::vector<int>& tenths, std::size_t at_least) {
    ASSERT_GE(tenths.size(), at_least) << testing::PrintToString(tenths);
    EXPECT_LT(tenths[0], 10) << "the first line comes at once";
    for (std::size_t i = 1; i < tenths.size(); ++i) {
        EXPECT_GE(tenths[i] - tenths[i - 1], 9) << "tick " << i << testing::PrintToString(tenths);
    }
}

// Ctrl-C handling as the program installs it, and forgotten again after the test.
class InterruptHandling {
  public:
    InterruptHandling() {
        platform::install_interrupt_handler();
        platform::clear_interrupt();
    }
    ~InterruptHandling() { platform::clear_interrupt(); }
    InterruptHandling(const InterruptHandling&) = delete;
    InterruptHandling& operator=(const InterruptHandling&) = delete;
};

// The fake terraform first on PATH, recording into a directory of the scratch area; our
// standard input stands in for the operator's terminal. Each test sets FAKE_TF_* itself.
// For the tests of what only a process shows (signals, start failures, pipes and output
// files); a step's own behaviour is tested against ScriptedTerraformTest, which starts none.
class FakeTerraformTest : public testing::Test {
  protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);  // as the program does: a child may not read what it is fed
        fs::create_directories(record_dir());
        fakes_.emplace(scratch_ / "fakebin", std::initializer_list<const char*>{"terraform"});
        env_.set("FAKE_TF_RECORD", record_dir());
        for (const char* name :
             {"FAKE_TF_SLEEP", "FAKE_TF_STDOUT", "FAKE_TF_STDERR", "FAKE_TF_STDOUT_FILE",
              "FAKE_TF_STDERR_FILE", "FAKE_TF_EXIT", "FAKE_TF_INTERRUPT_PARENT"}) {
            env_.unset(name);
        }
        write_file(scratch_ / "operator-input", "typed by the operator\n");
        stdin_.emplace(scratch_ / "operator-input");
        folder_ = scratch_ / "stack";
        write_file(fs::path(folder_) / "main.tf", "");
    }
    void TearDown() override { stdin_.reset(); }

    std::string record_dir() const { return scratch_ / "record"; }
    std::vector<std::string> recorded_argv() const {
        return read_lines(fs::path(record_dir()) / "argv");
    }
    std::string recorded(std::string_view name) const {
        return read_file(fs::path(record_dir()) / name);
    }
    bool terraform_ran() const { return fs::exists(fs::path(record_dir()) / "argv"); }

    TempDir scratch_;
    std::optional<test_support::FakeProgramsOnPath> fakes_;
    ScopedEnv env_;
    std::optional<StdinFromFile> stdin_;
    std::string folder_;
};

// The step named ("version", "validate", "init", "plan", "apply" or "destroy") run in the
// folder with its defaults, through `seams`, for tables of cases that hold for every step.
inline bool run_named_step(const std::string& step, const std::string& folder,
                           const StepSeams& seams = {}) {
    if (step == "version") return run_version_check(kPlainRun, seams).succeeded;
    if (step == "validate") return run_validation(kPlainRun, folder, {}, seams).succeeded;
    if (step == "init") return run_init(kPlainRun, folder, {}, {}, false, seams).succeeded;
    if (step == "plan") return run_plan(kPlainRun, folder, std::nullopt, {}, seams).succeeded;
    if (step == "apply") {
        return run_apply(kPlainRun, folder, std::nullopt, false, kDefaultParallelism, {}, seams)
            .succeeded;
    }
    return run_destroy(kPlainRun, folder, std::nullopt, false, {}, seams).succeeded;
}

}  // namespace step_test
