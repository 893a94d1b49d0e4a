#pragma once
// Shared by the Terraform step tests: a scratch directory, environment and standard-input
// guards, the fake terraform on PATH, and log lines made comparable.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/interrupt.hpp"
#include "platform/logging.hpp"

namespace step_test {

namespace fs = std::filesystem;

inline const std::string kFixtureBin = std::string(TFRUNNER_SOURCE_DIR) + "/tests/fixtures/bin";

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string current_dir() {
    return fs::current_path().string();
}

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "tfrunner-step.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// Sets environment variables for the guard's lifetime, then restores what was there.
class ScopedEnv {
  public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, old] : saved_) {
            if (old) {
                setenv(name.c_str(), old->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
    }

  private:
    void remember(const std::string& name) {
        if (saved_.count(name) != 0) return;
        const char* old = getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// Our standard input comes from a file while the guard lives: it stands in for the
// operator's terminal, so a child that inherits it reads this text and never blocks.
class StdinFromFile {
  public:
    explicit StdinFromFile(const std::string& path) : saved_(dup(STDIN_FILENO)) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        dup2(fd, STDIN_FILENO);
        close(fd);
    }
    ~StdinFromFile() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    StdinFromFile(const StdinFromFile&) = delete;
    StdinFromFile& operator=(const StdinFromFile&) = delete;

  private:
    int saved_;
};

// Changes the current directory for the guard's lifetime.
class InDirectory {
  public:
    explicit InDirectory(const fs::path& dir) : saved_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~InDirectory() { fs::current_path(saved_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

  private:
    fs::path saved_;
};

// Log records ("INFO - message", a message may span lines) with the timestamps removed.
inline std::vector<std::string> log_records(const std::string& captured) {
    static const std::regex kStart(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - )");
    std::vector<std::string> records;
    std::vector<std::pair<std::size_t, std::size_t>> starts;  // (match position, text start)
    for (auto it = std::sregex_iterator(captured.begin(), captured.end(), kStart);
         it != std::sregex_iterator(); ++it) {
        starts.emplace_back(static_cast<std::size_t>(it->position()),
                            static_cast<std::size_t>(it->position() + it->length()));
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1].first : captured.size();
        std::string record = captured.substr(starts[i].second, end - starts[i].second);
        if (i + 1 == starts.size() && !record.empty() && record.back() == '\n') record.pop_back();
        records.push_back(record);
    }
    return records;
}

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
class FakeTerraformTest : public testing::Test {
  protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);  // as the program does: a child may not read what it is fed
        fs::create_directories(record_dir());
        env_.set("PATH", kFixtureBin + ":" + std::string(getenv("PATH") ? getenv("PATH") : ""));
        env_.set("FAKE_TF_RECORD", record_dir());
        for (const char* name : {"FAKE_TF_SLEEP", "FAKE_TF_STDOUT", "FAKE_TF_STDERR",
                                 "FAKE_TF_STDOUT_FILE", "FAKE_TF_STDERR_FILE", "FAKE_TF_EXIT",
                                 "FAKE_TF_INTERRUPT_PARENT"}) {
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

    ScratchDir scratch_;
    ScopedEnv env_;
    std::optional<StdinFromFile> stdin_;
    std::string folder_;
};

}  // namespace step_test
