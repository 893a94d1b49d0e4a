#include "platform/process/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/files/file_system.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/process/output_follow.hpp"
#include "platform/process/spawn_failure.hpp"
#include "platform/signals/interrupt.hpp"
#include "support/current_dir.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using platform::CommandFailed;
using platform::CommandNotFound;
using platform::run_checked;
using platform::run_command;

// Options with nothing but the standard input set; the rest keeps its defaults.
platform::CommandOptions fed(std::string text) {
    platform::CommandOptions options;
    options.stdin_text = std::move(text);
    return options;
}

platform::CommandOptions in_dir(std::string dir) {
    platform::CommandOptions options;
    options.working_dir = std::move(dir);
    return options;
}

TEST(Process, CapturesLargeOutputsOnBothStreamsAtOnce) {
    // 64 MiB on each stream, written concurrently: a reader that drains one pipe at a time
    // deadlocks.
    const auto result = run_command({"sh", "-c",
                                     "head -c 67108864 /dev/zero | tr '\\0' o & "
                                     "head -c 67108864 /dev/zero | tr '\\0' e >&2; wait"});
    EXPECT_EQ(result.exit_status, 0);
    // 64u << 20 is 67108864, the byte count given to head. The size is asserted before the
    // content, so a short output is reported as such.
    ASSERT_EQ(result.stdout_text.size(), 64u << 20);
    ASSERT_EQ(result.stderr_text.size(), 64u << 20);
    EXPECT_EQ(result.stdout_text.view().find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(result.stderr_text.view().find_first_not_of('e'), std::string::npos);
}

TEST(Process, FeedsStandardInputThenEndOfFile) {
    EXPECT_EQ(run_command({"cat"}, fed("yes\n")).stdout_text, "yes\n");
    const std::string big(4 << 20, 'x');  // larger than a pipe buffer
    // 4 << 20 is 4194304 bytes. wc prints its count at the end of its input, so this also shows
    // that the pipe was closed after the last byte.
    EXPECT_EQ(run_command({"wc", "-c"}, fed(big)).stdout_text, "4194304\n");
    // A child that never reads its input neither blocks us nor kills us with SIGPIPE.
    EXPECT_EQ(run_command({"true"}, fed(big)).exit_status, 0);
    // Empty input is still input that ends: cat must see the end of file at once and not wait for
    // more.
    EXPECT_EQ(run_command({"cat"}, fed("")).stdout_text, "");
}

TEST(Process, ExitStatusesAndCheckedRuns) {
    EXPECT_EQ(run_command({"sh", "-c", "exit 3"}).exit_status, 3);
    // Death by a signal is reported as the negative signal number, which keeps it apart from
    // ordinary exit statuses.
    EXPECT_EQ(run_command({"sh", "-c", "kill -9 $$"}).exit_status, -9);
    try {
        // The fourth argument becomes $0 of the script and changes nothing in the run. It is there
        // for the message, where an argument with spaces must appear in quotes.
        run_checked({"sh", "-c", "echo out; printf 'bad thing\\n' >&2; exit 4", "arg with space"});
        FAIL() << "expected CommandFailed";
    } catch (const CommandFailed& failure) {
        EXPECT_EQ(failure.exit_status(), 4);
        EXPECT_EQ(failure.stderr_text(), "bad thing\n");
        EXPECT_EQ(failure.argv().size(), 4u);
        // The command is shown as it could be typed into a shell. A single quote inside a quoted
        // argument is written as '\'': close the quote, add an escaped one, open it again.
        EXPECT_STREQ(failure.what(),
                     "Command 'sh -c 'echo out; printf '\\''bad thing\\n'\\'' >&2; exit 4' 'arg "
                     "with space'' "
                     "returned non-zero exit status 4.");
    }
    try {
        run_checked({"sh", "-c", "kill -TERM $$"});
        FAIL() << "expected CommandFailed";
    } catch (const CommandFailed& failure) {
        EXPECT_EQ(failure.exit_status(), -SIGTERM);
        EXPECT_NE(std::string(failure.what()).find("died with signal 15"), std::string::npos);
    }
}

TEST(Process, MissingProgramIsCommandNotFound) {
    // A bare name is looked up on PATH, while the next one contains slashes and is used as a path.
    // Both have to end in the same exception.
    EXPECT_THROW(run_command({"tfrunner-no-such-program"}), CommandNotFound);
    EXPECT_THROW(run_command({"/nonexistent/bin/prog"}), CommandNotFound);
    test_support::TempDir tmp;
    // PATH now leads to an empty directory alone, so git is missing here even on a machine that
    // has it.
    test_support::ScopedEnv path("PATH", tmp.path());
    EXPECT_THROW(run_command({"git", "--version"}), CommandNotFound);
    // A dangling link is as missing as no entry at all.
    ASSERT_EQ(symlink("/nonexistent/prog", (tmp / "dangling").c_str()), 0);
    EXPECT_THROW(run_command({"dangling"}), CommandNotFound);
}

// A program that exists but cannot run says why, whether named by path or found on PATH.
TEST(Process, ProgramThatExistsButCannotRunSaysWhy) {
    struct Case {
        const char* name;
        const char* content;
        mode_t mode;
        std::string reason;  // {path} stands for the program's path
    };
    const Case cases[] = {
        {"missing-interpreter", "#!/nonexistent/sh\necho hi\n", 0755,
         "its interpreter '/nonexistent/sh' does not exist"},
        // The script's first line is outside text: shown escaped, never raw.
        {"hostile-interpreter", "#!/nonexistent/\x1b[2Jsh\xff\n", 0755,
         "its interpreter '/nonexistent/\\x1b[2Jsh\\xff' does not exist"},
        {"not-executable", "#!/bin/sh\n", 0644, "'{path}' is not executable"},
        {"directory", nullptr, 0755, "'{path}' is a directory"},
    };
    test_support::TempDir tmp;
    for (const Case& c : cases) {
        const std::string path = tmp / c.name;
        if (c.content != nullptr) {
            test_support::write_file(path, c.content, c.mode);
        } else {
            platform::create_directories(path);
        }
        std::string reason = c.reason;
        if (const auto at = reason.find("{path}"); at != std::string::npos)
            reason.replace(at, 6, path);
        for (const std::string& program : {path, std::string(c.name)}) {
            test_support::ScopedEnv path_variable("PATH", tmp.path());
            try {
                run_command({program});
                ADD_FAILURE() << program << " ran";
            } catch (const platform::CommandCannotStart& error) {
                EXPECT_EQ(std::string(error.what()), "cannot start '" + program + "': " + reason);
            } catch (const std::exception& error) {
                ADD_FAILURE() << program << ": " << error.what();
            }
        }
    }
}

// E2BIG names the culprit: a huge .env makes the environment too large, not the arguments.
TEST(Process, TooLargeEnvironmentOrArgumentsSaysWhich) {
    // 204800 bytes. With the 12 characters of "TF_VAR_blob=" in front, the whole string is the
    // 204812 bytes that the first case expects in the message.
    const std::string huge(200 * 1024, 'x');   // longer than one string may be
    // 102400 bytes, so a hundred of them come to about 10 MB, too much for the arguments and
    // environment together.
    const std::string large(100 * 1024, 'x');  // fine alone, too much by the hundred
    platform::CommandOptions one_huge_variable;
    one_huge_variable.extra_environment = {"TF_VAR_blob=" + huge};
    platform::CommandOptions many_variables;
    for (int i = 0; i < 100; ++i)
        many_variables.extra_environment.push_back("V" + std::to_string(i) + "=" + large);
    const std::vector<std::string> many_arguments(100, large);

    // The expected message is given by its beginning only, because some of the messages go on with
    // sizes.
    struct Case {
        std::vector<std::string> argv;
        platform::CommandOptions options;
        std::string message_start;
    };
    const Case cases[] = {
        {{"true"},
         one_huge_variable,
         "cannot start 'true': the environment is too large: variable 'TF_VAR_blob' holds 204812 "
         "bytes"},
        {{"true"}, many_variables, "cannot start 'true': the environment is too large ("},
        {{"true", huge},
         {},
         "cannot start 'true': the argument list is too large: one argument holds"},
        {[&] {
             // Works on a copy, since the shared list is constant, and puts the program's name in
             // front as the first argument.
             auto argv = many_arguments;
             argv.insert(argv.begin(), "true");
             return argv;
         }(),
         {},
         "cannot start 'true': the argument list is too large ("},
    };
    for (const Case& c : cases) {
        try {
            run_command(c.argv, c.options);
            ADD_FAILURE() << c.message_start << ": the program ran";
        } catch (const platform::CommandCannotStart& error) {
            // The system's error number stays available to callers next to the readable message.
            EXPECT_EQ(error.code().value(), E2BIG);
            EXPECT_EQ(std::string(error.what()).substr(0, c.message_start.size()), c.message_start);
        }
    }
}

TEST(Process, ExtraEnvironmentOverridesOnlyTheChilds) {
    test_support::ScopedEnv kept("TFRUNNER_TEST_KEPT", "ours");
    test_support::ScopedEnv replaced("TFRUNNER_TEST_REPLACED", "ours");
    platform::CommandOptions options;
    // The first = ends the name, so the added variable has the value new=value.
    options.extra_environment = {"TFRUNNER_TEST_REPLACED=theirs", "TFRUNNER_TEST_ADDED=new=value"};
    const auto result = run_command({"sh", "-c", "env | grep '^TFRUNNER_TEST_' | sort"}, options);
    // sort makes the order predictable. The replaced variable must appear once, with the new
    // value; if the entry were merely appended, the old line could show up as well.
    EXPECT_EQ(result.stdout_text,
              "TFRUNNER_TEST_ADDED=new=value\nTFRUNNER_TEST_KEPT=ours\n"
              "TFRUNNER_TEST_REPLACED=theirs\n");
    // The extra entries belong to the child: this process must still have its own value and must
    // not have gained the added variable.
    EXPECT_STREQ(getenv("TFRUNNER_TEST_REPLACED"), "ours");
    EXPECT_EQ(getenv("TFRUNNER_TEST_ADDED"), nullptr);
}

TEST(Process, ChildStartsWithNothingBlockedAndDefaultDispositions) {
    // We block the interrupts and ignore SIGPIPE (the test binary as the program does).
    const auto result = run_command({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"});
    std::istringstream lines(result.stdout_text.str());
    std::string name;
    std::string mask;
    int seen = 0;
    while (lines >> name >> mask) {
        ++seen;
        // The masks are hexadecimal, and signal n is bit n - 1: SIGINT, number 2, is the value
        // 0x2, and SIGPIPE, number 13, is 0x1000.
        const unsigned long long bits = std::stoull(mask, nullptr, 16);
        // The blocked mask must be empty altogether. For ignored signals only the five listed
        // below are checked, as others may be inherited.
        if (name == "SigBlk:") {
            EXPECT_EQ(bits, 0u) << "blocked in the child: " << mask;
        }
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            EXPECT_EQ(bits & (1ull << (signal_number - 1)), 0u)
                << name << " " << strsignal(signal_number);
        }
    }
    // Without both lines the loop would check nothing and the test would still pass.
    EXPECT_EQ(seen, 2);
}

// A working directory applies to the child alone, and a bad one must be reported as a directory
// problem. At the start of a program the same ENOENT can mean a missing program or a missing
// directory, and callers treat a missing program differently.
TEST(Process, WorkingDirectoryIsTheChildsAloneAndCheckedFirst) {
    test_support::TempDir tmp;
    const std::string before = test_support::current_dir();
    EXPECT_EQ(run_command({"pwd"}, in_dir(tmp.path())).stdout_text, tmp.path() + "\n");
    EXPECT_EQ(test_support::current_dir(), before);
    try {
        run_command({"pwd"}, in_dir(tmp / "missing"));
        FAIL() << "expected a failure";
    } catch (const CommandNotFound&) {
        FAIL() << "a missing directory is not a missing program";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot enter directory '" + tmp.path() + "/missing': No such file or directory");
    }
    // A directory that vanishes between the check and the start is still no missing program.
    const platform::CommandOptions vanishing = in_dir(tmp / "vanishing");
    platform::create_directories(*vanishing.working_dir);
    // An argument list in the form the system expects, with just the null pointer that ends it.
    const std::vector<char*> no_arguments{nullptr};
    // Removed again before the failure function is called directly with ENOENT. This gives the
    // state after the check has passed and the directory is gone, without having to time a race.
    platform::remove_tree(*vanishing.working_dir);
    try {
        platform::throw_start_failure(ENOENT, {"pwd"}, vanishing, no_arguments.data());
    } catch (const CommandNotFound&) {
        ADD_FAILURE() << "a vanished directory is not a missing program";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot enter directory '" + tmp.path() +
                                                 "/vanishing': No such file or directory");
    }
    test_support::write_file(tmp / "file", "");
    // The path exists but is a file, so checking for existence alone would not be enough.
    EXPECT_THROW(run_command({"pwd"}, in_dir(tmp / "file")), std::system_error);
}

TEST(Process, ChildSeesNoDescriptorOfOurs) {
    // Neither our pipes nor descriptors we hold without close-on-exec (as an inherited one
    // would be) reach the child.
    const platform::UniqueFd inheritable(open("/dev/null", O_RDONLY));
    ASSERT_TRUE(inheritable.valid());
    ASSERT_EQ(fcntl(inheritable.get(), F_GETFD) & FD_CLOEXEC, 0);
    const auto result = run_command({"ls", "/proc/self/fd"});
    std::vector<std::string> fds;
    std::string_view rest = result.stdout_text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        fds.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    // 0-2 are the child's standard streams; 3 is ls's own listing of /proc/self/fd.
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(Process, GrandchildHoldingThePipeDoesNotHoldUsUp) {
    const auto start = std::chrono::steady_clock::now();
    // The background sleep inherits the output pipe, so the end of file would come after 30
    // seconds. The run has to end with the shell, not with the pipe, and the limit of 10 seconds
    // tells the two apart.
    const auto result = run_command({"sh", "-c", "sleep 30 & echo started"});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.stdout_text, "started\n");
    EXPECT_LT(waited, std::chrono::seconds(10)) << "waited for the grandchild";
}

// Closing both outputs gives the reader its end of file a second before the child exits. The file
// is created at the very end, so it exists on return only if the run waited for the exit itself.
TEST(Process, ChildClosingItsOutputsEarlyIsStillWaitedFor) {
    test_support::TempDir tmp;
    const auto result =
        run_command({"sh", "-c", "exec >&- 2>&-; sleep 1; touch " + (tmp / "done")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(platform::entry_exists(tmp / "done"));
}

// The loop left in the background keeps writing to both streams, so neither an end of file nor a
// pause in the output can be relied on to end the reading.
TEST(Process, WriterLeftBehindIsListenedToForABoundedTimeOnly) {
    test_support::TempDir tmp;
    const auto start = std::chrono::steady_clock::now();
    const auto result =
        run_command({"sh", "-c",
                     "(while :; do echo more; echo noise >&2; sleep 0.05; done) & echo $! > " +
                         (tmp / "pid") + "; echo started"});
    const auto waited = std::chrono::steady_clock::now() - start;
    // The loop outlives the run and has to be ended here. The shell wrote the process number to
    // the file before it exited, so the file is complete by now.
    kill(std::stoi(test_support::read_file(tmp / "pid")), SIGTERM);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.stdout_text.view().find("started\n"),
              std::string_view::npos);  // the loop may print first
    EXPECT_LT(waited, std::chrono::seconds(10)) << "listened to the writer left behind";
}

TEST(Process, StandardErrorFloodKeepsItsStartAndEnd) {
    // 200 MiB between a first and a last byte: both ends kept, the middle counted.
    constexpr std::size_t kFlood = std::size_t{200} << 20;
    // Runs the three writes in order, so A is the very first byte of standard error and Z the very
    // last.
    const auto result = run_command(
        {"sh", "-c",
         "printf A >&2; head -c " + std::to_string(kFlood) + " /dev/zero >&2; printf Z >&2"});
    // 200 MiB are 209715200 bytes, and A and Z make 209715202. What is not in the kept head or
    // tail was left out, and the marker must state exactly that number.
    const std::size_t left_out = kFlood + 2 - platform::kStderrKeptHead - platform::kStderrKeptTail;
    const std::string marker =
        "\n[... " + std::to_string(left_out) + " bytes of standard error left out ...]\n";
    const std::string_view text = result.stderr_text;
    ASSERT_EQ(text.size(), platform::kStderrKeptHead + marker.size() + platform::kStderrKeptTail);
    EXPECT_EQ(text.front(), 'A');
    EXPECT_EQ(text.back(), 'Z');
    EXPECT_EQ(text.substr(platform::kStderrKeptHead, marker.size()), marker);
    // Searching from position 1 skips the A. The first byte that is not zero must then be the line
    // break that opens the marker, right after the head.
    EXPECT_EQ(text.find_first_not_of('\0', 1), platform::kStderrKeptHead);
}

// An interrupt is remembered for the whole process. Without clearing it before and after, one left
// by an earlier test would stop the next run before its child starts.
class ProcessInterrupt : public testing::Test {
  protected:
    void SetUp() override {
        platform::install_interrupt_handler();
        platform::clear_interrupt();
    }
    void TearDown() override { platform::clear_interrupt(); }

    // GoogleTest builds a new fixture for each test, so the record files of one test cannot be
    // mistaken for those of another.
    test_support::TempDir tmp;
};

// The children below interrupt us themselves (`kill -INT $PPID`), after arming their trap:
// no helper thread, no sleeping before a signal.

TEST_F(ProcessInterrupt, SignalSentToUsAloneIsForwardedOnceThenInterruptedThrown) {
    // The trap appends, so a second delivery that got through would add a second line. If no
    // signal comes back, the loop gives up after 3000 steps of 0.01 seconds, about half a minute,
    // and the test fails instead of hanging.
    const std::string script = "trap 'echo got >> " + (tmp / "count") +
                               "; exit 130' INT; "
                               "kill -INT $PPID; "
                               "i=0; while [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done";
    EXPECT_THROW(run_command({"sh", "-c", script}), platform::Interrupted);
    EXPECT_EQ(test_support::read_file(tmp / "count"), "got\n");
}

TEST_F(ProcessInterrupt, TerminalInterruptIsNotRepeatedAndTheChildIsWaitedFor) {
    // As from the terminal: the child got its own SIGINT already and is left to finish.
    platform::take_next_interrupt_as_terminal_for_test();
    const std::string script = "trap 'echo got > " + (tmp / "signalled") +
                               "' INT; "
                               "kill -INT $PPID; sleep 0.5; touch " +
                               (tmp / "finished");
    // Interrupted is thrown after the child has ended, not in place of waiting: the finished file
    // is written half a second after the signal. The absent signalled file shows that no SIGINT
    // was passed on.
    EXPECT_THROW(run_command({"sh", "-c", script}), platform::Interrupted);
    EXPECT_TRUE(platform::entry_exists(tmp / "finished"));
    EXPECT_FALSE(platform::entry_exists(tmp / "signalled"));
}

// With an interrupt already pending, the run must throw before it starts anything, which the file
// that touch would have created gives away.
TEST_F(ProcessInterrupt, PendingInterruptStopsBeforeStarting) {
    platform::raise_interrupt_for_test(false);
    EXPECT_THROW(run_command({"touch", tmp / "started"}), platform::Interrupted);
    // Forgets the first interrupt, so the second run can be stopped by the real signal alone.
    platform::clear_interrupt();
    // A real one, still pending because no wait let it in yet.
    kill(getpid(), SIGTERM);
    EXPECT_THROW(run_command({"touch", tmp / "started"}), platform::Interrupted);
    EXPECT_FALSE(platform::entry_exists(tmp / "started"));
}

TEST_F(ProcessInterrupt, ThirdInterruptEndsAChildThatIgnoresThem) {
    // Each round: interrupt us, then wait for the SIGINT passed back; the third round's
    // answer is SIGKILL. A child still alive after a minute says so.
    const std::string script =
        "trap 'got=1; echo got >> " + (tmp / "count") +
        "' INT; "
        "for round in 1 2 3; do got=0; kill -INT $PPID; i=0; "
        "while [ $got = 0 ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done; "
        "done; touch " +
        (tmp / "survived");
    EXPECT_THROW(run_command({"sh", "-c", script}), platform::Interrupted);
    // Two lines for three interrupts: SIGKILL, the answer to the third, cannot be trapped and
    // leaves no line.
    EXPECT_EQ(test_support::read_file(tmp / "count"), "got\ngot\n");
    EXPECT_FALSE(platform::entry_exists(tmp / "survived"));
}

// An interrupt that finds a child that outlives_us stopped continues its group first, then
// gives it its one SIGINT.
TEST_F(ProcessInterrupt, InterruptContinuesAStoppedChildBeforeItsOneInterrupt) {
    platform::CommandOptions options;
    options.outlives_us = true;
    options.output_dir = tmp.path();
    options.while_stopped = [](std::optional<int> stopped_by) {
        static bool raised = false;
        if (stopped_by && !raised) {
            raised = true;
            platform::raise_interrupt_for_test(false);
        }
    };
    const std::string script = "trap 'echo got >> " + (tmp / "count") +
                               "; exit 130' INT; kill -STOP $$; "
                               "i=0; while [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done";
    EXPECT_THROW(run_command({"sh", "-c", script}, options), platform::Interrupted);
    EXPECT_EQ(test_support::read_file(tmp / "count"), "got\n");
}

// The third interrupt kills a child that outlives_us, and the result says it was killed.
TEST_F(ProcessInterrupt, ThirdInterruptKillsAChildThatOutlivesUsAndSaysSo) {
    platform::CommandOptions options;
    options.outlives_us = true;
    options.output_dir = tmp.path();
    const std::string armed = tmp / "armed";
    std::thread interrupter([&] {
        while (!platform::entry_exists(armed)) std::this_thread::yield();
        for (int i = 0; i < 3; ++i) platform::raise_interrupt_for_test(false);
    });
    const std::string script = "trap 'echo got >> " + (tmp / "count") + "' INT; touch " + armed +
                               "; i=0; while [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done";
    bool killed = false;
    try {
        run_command({"sh", "-c", script}, options);
    } catch (const platform::CommandInterrupted& interrupted) {
        killed = interrupted.result().killed;
        EXPECT_EQ(interrupted.result().exit_status, -SIGKILL);
    }
    interrupter.join();
    EXPECT_TRUE(killed);
}

// What a child that outlives_us writes once interrupted is handed over while it runs (it goes
// on only once the test has seen it), to the bound; the result's output leaves out what was
// handed over and says where it stood.
TEST_F(ProcessInterrupt, LinesWrittenAfterTheInterruptAreFollowedWhileTheChildRuns) {
    struct Case {
        int lines_after;
        std::size_t followed_lines;
        int limits;
    };
    const std::size_t most = platform::OutputFollower::kMostLines;
    for (const Case c : {Case{2, 3, 0}, Case{250, most, 1}}) {
        const std::string seen = tmp / ("seen" + std::to_string(c.lines_after));
        platform::CommandOptions options;
        options.outlives_us = true;
        options.output_dir = tmp.path();
        std::string followed;
        int limits = 0;
        options.follow_after_interrupt = [&](std::string_view lines) {
            followed += lines;
            if (followed.find("after 1\n") != std::string::npos) test_support::write_file(seen, "");
        };
        options.follow_limit_reached = [&] { ++limits; };
        // As from the terminal: our one SIGINT reaches it at once.
        platform::take_next_interrupt_as_terminal_for_test();
        const std::string script = "trap 'i=1; while [ $i -le " + std::to_string(c.lines_after) +
                                   " ]; do echo \"after $i\"; i=$((i+1)); done; "
                                   "j=0; while [ ! -e " +
                                   seen +
                                   " ] && [ $j -lt 6000 ]; do sleep 0.01; j=$((j+1)); done; "
                                   "[ -e " +
                                   seen +
                                   " ] && echo last || echo \"never seen\"; exit 130' INT; "
                                   "echo before; kill -INT $PPID; "
                                   "k=0; while [ $k -lt 6000 ]; do sleep 0.01; k=$((k+1)); done";
        try {
            run_command({"sh", "-c", script}, options);
            ADD_FAILURE() << "not interrupted";
        } catch (const platform::CommandInterrupted& interrupted) {
            const platform::CommandResult& result = interrupted.result();
            EXPECT_EQ(result.stdout_followed_lines, c.followed_lines);
            ASSERT_TRUE(result.stdout_followed_at.has_value());
            const std::string_view text = result.stdout_text.view();
            EXPECT_EQ(text.substr(0, *result.stdout_followed_at), "before\n");
            std::string after;  // what was not handed over
            for (int i = static_cast<int>(c.followed_lines) + 1; i <= c.lines_after; ++i)
                after += "after " + std::to_string(i) + "\n";
            if (c.limits == 0) {
                EXPECT_EQ(followed, "after 1\nafter 2\nlast\n");
                EXPECT_EQ(text.substr(*result.stdout_followed_at), "");
            } else {
                EXPECT_EQ(text.substr(*result.stdout_followed_at), after + "last\n");
            }
        }
        EXPECT_EQ(limits, c.limits);
        EXPECT_EQ(followed.find("never seen"), std::string::npos);
        platform::clear_interrupt();
    }
}

// A signal raised right after posix_spawnp returns, before the wait begins: it waits,
// blocked, for the wait, and is passed on to the child then, once.
TEST_F(ProcessInterrupt, SignalJustAfterTheStartReachesTheChildOnce) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        const std::string name = signal_number == SIGTERM ? "TERM" : "INT";
        const std::string record = tmp / name;
        // The .armed file is created after the trap is set, so once it exists a signal is caught
        // and recorded. The trap exits, hence .finished appears only if the signal was lost and
        // the loop ran its full half minute.
        const std::string script = "trap 'echo " + name + " >> " + record + "; exit 1' " + name +
                                   "; touch " + record +
                                   ".armed; "
                                   "i=0; while [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
                                   "touch " +
                                   record + ".finished";
        platform::CommandOptions options;
        const char* asan = getenv("ASAN_OPTIONS");
        // A preloaded library takes effect when a program starts, so these settings go to the
        // probe, a process of its own, and not to this one. Sanitizer options that were already
        // set are kept in front, separated by a colon.
        options.extra_environment = {
            std::string("LD_PRELOAD=") + SIGNAL_AFTER_SPAWN_SHIM,
            "SIGNAL_AFTER_SPAWN=" + std::to_string(signal_number),
            "SIGNAL_AFTER_SPAWN_WAIT_FOR=" + record + ".armed",
            // The uninstrumented shim comes before the sanitizer's runtime.
            std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0"};
        const auto probe = run_command({SPAWN_WINDOW_PROBE, "sh", "-c", script}, options);
        EXPECT_EQ(probe.stdout_text, "interrupted\n") << name << ": " << probe.stderr_text.view();
        // Exactly one line: none would mean the signal was lost, two that it was passed on twice.
        EXPECT_EQ(test_support::read_file(record), name + "\n");
        EXPECT_FALSE(platform::entry_exists(record + ".finished")) << name << " was lost";
    }
}

// A child that must outlive us runs in a session of its own (no terminal can stop or signal
// it), its outputs in unlinked files in the directory given, nothing left there by name.
TEST(Process, ChildThatOutlivesUsLeadsASessionOfItsOwnWithOutputsOnDisk) {
    const test_support::TempDir outputs;
    platform::CommandOptions options;
    options.outlives_us = true;
    options.output_dir = outputs.path();
    // The sixth field of /proc/PID/stat is the session, so five fields are read away before sid.
    // Opening /dev/tty fails for a process without a controlling terminal, which prints
    // no-terminal.
    const auto result =
        run_checked({"sh", "-c",
                     "read -r _ _ _ _ _ sid _ < /proc/$$/stat; echo \"$$ $sid\"; "
                     "readlink /proc/$$/fd/1; true </dev/tty 2>/dev/null || echo no-terminal >&2"},
                    options);
    std::istringstream lines(result.stdout_text.str());
    std::string pid, sid, stdout_file;
    lines >> pid >> sid;
    // Skips the line break left after the session number, or getline would return an empty line
    // instead of the file's name.
    lines.ignore();
    std::getline(lines, stdout_file);
    EXPECT_EQ(pid, sid) << "leads its own session";
    // rfind with position 0 tests for a prefix: the output file was made inside the directory
    // given.
    EXPECT_EQ(stdout_file.rfind(outputs.path() + "/", 0), 0u) << stdout_file;
    // Linux adds "(deleted)" to the link of an open file that no longer has a name.
    EXPECT_NE(stdout_file.find("(deleted)"), std::string::npos) << stdout_file;
    EXPECT_NE(result.stderr_text.view().find("no-terminal"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(outputs.path()));
}

// A stopped child of our group is never waited on: it is ended and the run says so, with its
// directory.
TEST(Process, StoppedChildInOurGroupIsEndedAndNamed) {
    platform::CommandOptions options;
    options.working_dir = "/";
    try {
        run_command({"sh", "-c", "kill -STOP $$; echo resumed"}, options);
        ADD_FAILURE() << "no CommandStopped";
    } catch (const platform::CommandStopped& stopped) {
        EXPECT_STREQ(stopped.what(),
                     "'sh -c 'kill -STOP $$; echo resumed'' in '/' was stopped (Stopped "
                     "(signal)) and has been ended");
    }
}

// A stopped child that outlives_us holds its state lock: it is waited for, told of while it
// stays stopped, and goes on to its end once continued.
TEST(Process, StoppedChildThatOutlivesUsIsWaitedForUntilContinued) {
    const test_support::TempDir tmp;
    platform::CommandOptions options;
    options.outlives_us = true;
    options.output_dir = tmp.path();
    std::vector<std::optional<int>> told;
    options.while_stopped = [&](std::optional<int> stopped_by) {
        if (told.empty() || told.back() != stopped_by) told.push_back(stopped_by);
        if (stopped_by) kill(std::stoi(test_support::read_file(tmp / "pid")), SIGCONT);
    };
    const auto result = run_checked(
        {"sh", "-c", "echo $$ > " + (tmp / "pid") + "; kill -STOP $$; echo resumed"}, options);
    EXPECT_EQ(result.stdout_text, "resumed\n");
    EXPECT_EQ(told, (std::vector<std::optional<int>>{SIGSTOP, std::nullopt}));
}

// What a child that outlives_us leaves running in its group when it ends (a background job
// still holding its output) is ended before the step goes on, and counted; a child that
// leaves nothing counts none.
TEST(Process, WhatAChildLeftInItsGroupIsEndedAndCounted) {
    const test_support::TempDir outputs;
    platform::CommandOptions options;
    options.outlives_us = true;
    options.output_dir = outputs.path();
    const auto left = run_checked(
        {"sh", "-c", "while :; do echo still; sleep 0.05; done & echo $! >&2"}, options);
    EXPECT_GE(left.ended_in_group, 1u);
    const pid_t writer = std::stoi(left.stderr_text.str());
    // Killed, and so at most a zombie until its new parent collects it: it writes no more.
    std::string state = "gone";
    if (std::ifstream stat("/proc/" + std::to_string(writer) + "/stat"); stat) {
        std::string pid, comm;
        stat >> pid >> comm >> state;
    }
    EXPECT_TRUE(state == "gone" || state == "Z") << state;
    EXPECT_EQ(run_checked({"sh", "-c", "echo quiet"}, options).ended_in_group, 0u);
}

}  // namespace
