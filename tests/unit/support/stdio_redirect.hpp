#pragma once

// Standard streams pointed elsewhere for the length of a test: a scripted standard input or
// one read from a file, and standard output or error collected in a file.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace test_support {

// Puts `replacement` on `target_fd` until destruction; takes ownership of `replacement`.
class FdSwap {
  public:
    FdSwap(int target_fd, int replacement) : target_(target_fd), saved_(dup(target_fd)) {
        std::fflush(nullptr);
        if (saved_ < 0 || dup2(replacement, target_fd) < 0) throw std::runtime_error("dup failed");
        close(replacement);
    }
    ~FdSwap() {
        std::fflush(nullptr);
        dup2(saved_, target_);
        close(saved_);
    }
    FdSwap(const FdSwap&) = delete;
    FdSwap& operator=(const FdSwap&) = delete;

  private:
    int target_;
    int saved_;
};

// Standard input that yields `script`, then end of input (or nothing more, while the
// write end is kept open, with keep_open).
class ScriptedStdin {
  public:
    explicit ScriptedStdin(const std::string& script, bool keep_open = false)
        : swap_(STDIN_FILENO, make_pipe(script, keep_open)) {}
    ~ScriptedStdin() {
        if (write_end_ >= 0) close(write_end_);
    }

  private:
    int make_pipe(const std::string& script, bool keep_open) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        if (!script.empty() &&
            write(fds[1], script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
            throw std::runtime_error("short write to pipe");
        }
        if (keep_open) {
            write_end_ = fds[1];
        } else {
            close(fds[1]);
        }
        return fds[0];
    }

    int write_end_ = -1;
    FdSwap swap_;
};

// Collects what is written to `fd` (1 or 2) in a temporary file.
class CapturedFd {
  public:
    explicit CapturedFd(int fd) : path_(make_path()), swap_(fd, open_file(path_)) {}
    ~CapturedFd() { std::remove(path_.c_str()); }

    std::string text() const {
        std::fflush(nullptr);
        std::ifstream in(path_);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

  private:
    static std::string make_path() {
        std::string path = "/tmp/tfrunner-capture-XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        close(fd);
        return path;
    }
    static int open_file(const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open capture file");
        return fd;
    }

    std::string path_;
    FdSwap swap_;
};

// Standard input read from the file at `path` while the object lives.
class StdinFromFile {
  public:
    explicit StdinFromFile(const std::string& path) : swap_(STDIN_FILENO, open_file(path)) {}

  private:
    static int open_file(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        return fd;
    }

    FdSwap swap_;
};

// Sends SIGINT to our process (as `kill -INT` would) from a helper thread as soon as
// `captured` shows `text`: the code under test then waits at the prompt that text ends.
// The interrupts are blocked in every thread, so the signal waits for that prompt's wait
// even when it comes early.
class SigintOnceShown {
  public:
    SigintOnceShown(const CapturedFd& captured, std::string text)
        : thread_([&captured, text = std::move(text)] {
              using namespace std::chrono_literals;
              for (int i = 0; i < 6000 && captured.text().find(text) == std::string::npos; ++i)
                  std::this_thread::sleep_for(10ms);
              kill(getpid(), SIGINT);
          }) {}
    ~SigintOnceShown() { thread_.join(); }
    SigintOnceShown(const SigintOnceShown&) = delete;
    SigintOnceShown& operator=(const SigintOnceShown&) = delete;

  private:
    std::thread thread_;
};

}  // namespace test_support
