/*
 * Runs real child processes through run_command and run_checked and checks what comes back:
 * captured output, exit status, or the exception thrown. The cases cover input feeding, start
 * failures, working directory and environment, inherited descriptors, and processes that outlive
 * the direct child. The ProcessInterrupt tests also raise interrupts, mostly from a second thread
 * while the main one is inside run_command, and share the process-wide interrupt state that their
 * fixture clears around each test. Most children are sh scripts, and several tests use files in a
 * temporary directory as evidence of what the child did.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/file_system.hpp"
#include "platform/interrupt.hpp"
#include "platform/process.hpp"
#include "support/current_dir.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using platform::CommandFailed;
using platform::CommandNotFound;
using platform::run_checked;
using platform::run_command;

// The closing wait keeps the shell alive until the background pipeline has finished too. 64 << 20
// is 67108864, the count given to head, and tr turns the zero bytes into a different letter per
// stream, so a lost byte shows in the size and a mixed-up one in the content.
TEST(Process, CapturesLargeOutputsOnBothStreamsAtOnce) {
    // 64 MiB on each stream, written concurrently: a reader that drains one pipe at a time deadlocks.
    const auto result = run_command({"sh", "-c",
                                     "head -c 67108864 /dev/zero | tr '\\0' o & "
                                     "head -c 67108864 /dev/zero | tr '\\0' e >&2; wait"});
    EXPECT_EQ(result.exit_status, 0);
    ASSERT_EQ(result.stdout_text.size(), 64u << 20);
    ASSERT_EQ(result.stderr_text.size(), 64u << 20);
    EXPECT_EQ(result.stdout_text.view().find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(result.stderr_text.view().find_first_not_of('e'), std::string::npos);
}

TEST(Process, FeedsStandardInputThenEndOfFile) {
    // cat exits only at end of file, so getting a result at all shows that the child's input was
    // closed after the text.
    EXPECT_EQ(run_command({"cat"}, {.working_dir = std::nullopt, .stdin_text = "yes\n", .extra_environment = {}}).stdout_text, "yes\n");
    const std::string big(4 << 20, 'x');  // larger than a pipe buffer
    EXPECT_EQ(run_command({"wc", "-c"}, {.working_dir = std::nullopt, .stdin_text = big, .extra_environment = {}}).stdout_text, "4194304\n");
    // A child that never reads its input neither blocks us nor kills us with SIGPIPE.
    EXPECT_EQ(run_command({"true"}, {.working_dir = std::nullopt, .stdin_text = big, .extra_environment = {}}).exit_status, 0);
    // An empty string still counts as given input: cat sees end of file at once and prints
    // nothing.
    EXPECT_EQ(run_command({"cat"}, {.working_dir = std::nullopt, .stdin_text = "", .extra_environment = {}}).stdout_text, "");
}

TEST(Process, ExitStatusesAndCheckedRuns) {
    EXPECT_EQ(run_command({"sh", "-c", "exit 3"}).exit_status, 3);
    // Death by a signal is reported as the negated signal number, which keeps it apart from
    // ordinary exit codes.
    EXPECT_EQ(run_command({"sh", "-c", "kill -9 $$"}).exit_status, -9);
    try {
        // sh takes the word after the script as $0, so it changes nothing in the run but makes a
        // fourth argument to quote. In the message, a single quote inside an argument is written
        // as '\'': close, escaped quote, reopen.
        run_checked({"sh", "-c", "echo out; printf 'bad thing\\n' >&2; exit 4", "arg with space"});
        FAIL() << "expected CommandFailed";
    } catch (const CommandFailed& failure) {
        EXPECT_EQ(failure.exit_status(), 4);
        EXPECT_EQ(failure.stderr_text(), "bad thing\n");
        EXPECT_EQ(failure.argv().size(), 4u);
        EXPECT_STREQ(failure.what(),
                     "Command 'sh -c 'echo out; printf '\\''bad thing\\n'\\'' >&2; exit 4' 'arg with space'' "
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
    EXPECT_THROW(run_command({"tfrunner-no-such-program"}), CommandNotFound);
    EXPECT_THROW(run_command({"/nonexistent/bin/prog"}), CommandNotFound);
    test_support::TempDir tmp;
    // PATH now names only an empty directory, so git is not found even where it is installed.
    test_support::ScopedEnv path("PATH", tmp.path());
    EXPECT_THROW(run_command({"git", "--version"}), CommandNotFound);
}

TEST(Process, NonExecutableProgramIsAStartFailure) {
    test_support::TempDir tmp;
    test_support::write_file(tmp / "prog", "#!/bin/sh\n", 0644);
    // Mode 0644 has no execute bit: the file exists but cannot be started.
    EXPECT_THROW(run_command({tmp / "prog"}), std::system_error);
}

TEST(Process, WorkingDirectoryIsTheChildsAloneAndCheckedFirst) {
    test_support::TempDir tmp;
    const std::string before = test_support::current_dir();
    EXPECT_EQ(run_command({"pwd"}, {.working_dir = tmp.path(), .stdin_text = std::nullopt, .extra_environment = {}}).stdout_text,
              tmp.path() + "\n");
    EXPECT_EQ(test_support::current_dir(), before);
    try {
        run_command({"pwd"}, {.working_dir = tmp / "missing", .stdin_text = std::nullopt, .extra_environment = {}});
        FAIL() << "expected a failure";
    } catch (const CommandNotFound&) {
        FAIL() << "a missing directory is not a missing program";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot enter directory '" + tmp.path() + "/missing': No such file or directory");
    }
    // A path that exists but is a regular file cannot be entered either.
    test_support::write_file(tmp / "file", "");
    EXPECT_THROW(run_command({"pwd"}, {.working_dir = tmp / "file", .stdin_text = std::nullopt, .extra_environment = {}}), std::system_error);
}

TEST(Process, ExtraEnvironmentAddsAndReplacesEntriesForTheChildAlone) {
    setenv("TFRUNNER_TEST_KEPT", "kept", 1);
    setenv("TFRUNNER_TEST_REPLACED", "old", 1);
    unsetenv("TFRUNNER_TEST_ADDED");
    // The added value holds a second equals sign, so only the first one separates name from value.
    // env would print a duplicated name twice, so the single REPLACED line shows that the old
    // entry was replaced and not merely followed by a new one.
    const auto result = run_command(
        {"sh", "-c", "env | grep '^TFRUNNER_TEST_' | sort"},
        {.working_dir = std::nullopt,
         .stdin_text = std::nullopt,
         .extra_environment = {"TFRUNNER_TEST_REPLACED=new", "TFRUNNER_TEST_ADDED=a=b"}});
    EXPECT_EQ(result.stdout_text,
              "TFRUNNER_TEST_ADDED=a=b\nTFRUNNER_TEST_KEPT=kept\nTFRUNNER_TEST_REPLACED=new\n");
    EXPECT_STREQ(getenv("TFRUNNER_TEST_REPLACED"), "old");  // ours is untouched
    EXPECT_EQ(getenv("TFRUNNER_TEST_ADDED"), nullptr);
    // Variables set here would otherwise be inherited by the children of later tests.
    unsetenv("TFRUNNER_TEST_KEPT");
    unsetenv("TFRUNNER_TEST_REPLACED");
}

TEST(Process, ChildSeesNoDescriptorOfOurs) {
    // Neither our pipes nor descriptors we inherited without close-on-exec reach the child.
    const auto result = run_command({"ls", "/proc/self/fd"});
    std::vector<std::string> fds;
    // A view into the captured text, so result must outlive the loop. ls ends each name with a
    // newline, which is what end + 1 steps over.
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
    // The background sleep inherits the write end of the output pipe, so end of file would come
    // only after 30 seconds. The 10 second limit below tells the two behaviours apart.
    const auto result = run_command({"sh", "-c", "sleep 30 & echo started"});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.stdout_text, "started\n");
    EXPECT_LT(waited, std::chrono::seconds(10)) << "waited for the grandchild";
}

TEST(Process, ChildClosingItsOutputsEarlyIsStillWaitedFor) {
    test_support::TempDir tmp;
    // exec with only redirections closes the shell's own outputs, so both pipes reach end of file
    // about a second before the child exits. The file is created after that, so it exists on
    // return only if the exit itself was awaited.
    const auto result = run_command({"sh", "-c", "exec >&- 2>&-; sleep 1; touch " + (tmp / "done")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(platform::entry_exists(tmp / "done"));
}

TEST(Process, WriterLeftBehindIsListenedToForABoundedTimeOnly) {
    test_support::TempDir tmp;
    const auto start = std::chrono::steady_clock::now();
    // Unlike a silent sleeper, this loop keeps writing every 50 ms, so waiting for the pipes to
    // fall quiet would never end. The shell records the loop's pid before it exits, which lets the
    // test find it afterwards.
    const auto result = run_command(
        {"sh", "-c",
         "(while :; do echo more; echo noise >&2; sleep 0.05; done) & echo $! > " + (tmp / "pid") +
             "; echo started"});
    const auto waited = std::chrono::steady_clock::now() - start;
    // The loop outlives run_command, so the test has to end it.
    kill(std::stoi(test_support::read_file(tmp / "pid")), SIGTERM);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.stdout_text.view().find("started\n"), std::string_view::npos);  // the loop may print first
    EXPECT_LT(waited, std::chrono::seconds(10)) << "listened to the writer left behind";
}

TEST(Process, StandardErrorFloodKeepsItsStartAndEnd) {
    // 200 MiB between a first and a last byte: both ends kept, the middle counted.
    constexpr std::size_t kFlood = std::size_t{200} << 20;
    const auto result = run_command(
        {"sh", "-c", "printf A >&2; head -c " + std::to_string(kFlood) + " /dev/zero >&2; printf Z >&2"});
    // The child writes kFlood + 2 bytes, counting the A and the Z; whatever exceeds the kept head
    // and tail must be the number in the marker.
    const std::size_t left_out = kFlood + 2 - platform::kStderrKeptHead - platform::kStderrKeptTail;
    const std::string marker = "\n[... " + std::to_string(left_out) + " bytes of standard error left out ...]\n";
    const std::string_view text = result.stderr_text;
    ASSERT_EQ(text.size(), platform::kStderrKeptHead + marker.size() + platform::kStderrKeptTail);
    EXPECT_EQ(text.front(), 'A');
    EXPECT_EQ(text.back(), 'Z');
    EXPECT_EQ(text.substr(platform::kStderrKeptHead, marker.size()), marker);
    // The search skips the A at index 0. Every flood byte is NUL, so the next other byte has to be
    // the newline that opens the marker, right after the kept head.
    EXPECT_EQ(text.find_first_not_of('\0', 1), platform::kStderrKeptHead);
}

class ProcessInterrupt : public testing::Test {
protected:
    // The handler must be in place before a test sends SIGINT to its own process, since the
    // default action would end the whole test run.
    void SetUp() override {
        platform::install_interrupt_handler();
        platform::clear_interrupt();
    }
    // An interrupt left pending would make the next run_command throw before starting its child.
    void TearDown() override { platform::clear_interrupt(); }
};

TEST_F(ProcessInterrupt, SignalSentToUsAloneIsForwardedOnceThenInterruptedThrown) {
    test_support::TempDir tmp;
    // The child counts the SIGINTs it gets and exits on the first.
    const std::string script = "trap 'echo got >> " + (tmp / "count") + "; exit 130' INT; "
                               "while :; do sleep 0.05; done";
    // The delay gives the shell time to set its trap before the signal is passed on.
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGINT);  // si_code SI_USER: only we got it
    });
    EXPECT_THROW(run_command({"sh", "-c", script}), platform::Interrupted);
    // EXPECT_THROW swallows the exception, so the join is reached; destroying a thread that is
    // still joinable would terminate the process.
    sender.join();
    EXPECT_EQ(test_support::read_file(tmp / "count"), "got\n");
}

TEST_F(ProcessInterrupt, TerminalInterruptIsNotRepeatedAndTheChildIsWaitedFor) {
    test_support::TempDir tmp;
    // As from the terminal: the child got its own SIGINT (here: none) and is left to finish.
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        platform::raise_interrupt_for_test(false);
    });
    // The interrupt comes at about 200 ms and the child needs a second. The finished file
    // therefore shows that Interrupted was thrown only after the child had ended, and the missing
    // signalled file that no SIGINT was passed on.
    EXPECT_THROW(run_command({"sh", "-c", "trap 'echo got > " + (tmp / "signalled") + "' INT; sleep 1; touch " +
                                              (tmp / "finished")}),
                 platform::Interrupted);
    sender.join();
    EXPECT_TRUE(platform::entry_exists(tmp / "finished"));
    EXPECT_FALSE(platform::entry_exists(tmp / "signalled"));
}

TEST_F(ProcessInterrupt, PendingInterruptStopsBeforeStarting) {
    test_support::TempDir tmp;
    // Raised before the call, so run_command must notice it without starting touch; the absent
    // file proves that.
    platform::raise_interrupt_for_test(false);
    EXPECT_THROW(run_command({"touch", tmp / "started"}), platform::Interrupted);
    EXPECT_FALSE(platform::entry_exists(tmp / "started"));
}

TEST_F(ProcessInterrupt, ThirdInterruptEndsAChildThatIgnoresThem) {
    std::thread sender([] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            kill(getpid(), SIGINT);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    // An ignored signal stays ignored across exec, so neither the shell nor its sleep reacts to
    // SIGINT. The interrupts arrive about 200, 400 and 600 ms in, and returning well before the 30
    // second sleep is over means the child was ended by other means.
    EXPECT_THROW(run_command({"sh", "-c", "trap '' INT; sleep 30"}), platform::Interrupted);
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
