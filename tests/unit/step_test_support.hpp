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
#include <string>
#include <thread>
#include <vector>

#include "platform/interrupt.hpp"
#include "platform/logging.hpp"
#include "support/current_dir.hpp"
#include "support/files.hpp"
#include "support/log_text.hpp"
#include "support/scoped_env.hpp"
#include "support/stdio_redirect.hpp"
#include "support/temp_dir.hpp"

namespace step_test {

namespace fs = std::filesystem;
using namespace test_support;

inline const std::string kFixtureBin = std::string(TFRUNNER_SOURCE_DIR) + "/tests/fixtures/bin";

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
// child) after a delay, from a thread that blocks SIGINT itself so the main thread takes it.
// `before_sending` runs just before the signal, on that thread.
class SigintLater {
  public:
    explicit SigintLater(std::chrono::milliseconds delay, std::function<void()> before_sending = {})
        : thread_([delay, before = std::move(before_sending)] {
              sigset_t block;
              sigemptyset(&block);
              sigaddset(&block, SIGINT);
              pthread_sigmask(SIG_BLOCK, &block, nullptr);
              std::this_thread::sleep_for(delay);
              if (before) before();
              kill(getpid(), SIGINT);
          }) {}
    ~SigintLater() { thread_.join(); }
    SigintLater(const SigintLater&) = delete;
    SigintLater& operator=(const SigintLater&) = delete;

  private:
    std::thread thread_;
};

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
class FakeTerraformTest : public testing::Test {
  protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);  // as the program does: a child may not read what it is fed
        fs::create_directories(record_dir());
        env_.set("PATH", kFixtureBin + ":" + std::string(getenv("PATH") ? getenv("PATH") : ""));
        env_.set("FAKE_TF_RECORD", record_dir());
        for (const char* name : {"FAKE_TF_SLEEP", "FAKE_TF_STDOUT", "FAKE_TF_STDERR",
                                 "FAKE_TF_STDOUT_FILE", "FAKE_TF_STDERR_FILE", "FAKE_TF_EXIT"}) {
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
    ScopedEnv env_;
    std::optional<StdinFromFile> stdin_;
    std::string folder_;
};

}  // namespace step_test
