#include "platform/terminal/console.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/process/output_spool.hpp"
#include "platform/signals/interrupt.hpp"
#include "platform/terminal/output_block.hpp"
#include "platform/terminal/output_stream.hpp"

namespace platform {

void write_out(std::string_view text) {
    if (OutputBlock* block = collecting_block()) return block->add(Stream::kOut, text);
    std::fflush(stdout);  // whatever a dialog left there goes first
    write_stream(Stream::kOut, text);
}

void write_out(const std::shared_ptr<const OutputSpool>& spool) {
    if (OutputBlock* block = collecting_block()) return block->add(Stream::kOut, spool);
    std::fflush(stdout);
    write_stream(Stream::kOut, *spool);
}

void write_line(std::string_view text) {
    if (OutputBlock* block = collecting_block()) {
        block->add(Stream::kOut, text);
        return block->add(Stream::kOut, "\n");
    }
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    std::fflush(stdout);
    write_stream(Stream::kOut, line);
}

namespace {

// Standard input was a terminal that has hung up (closed, its session ended): its
// descriptor now fails every terminal request with EIO. Ctrl-D at a live terminal, or the
// end of a pipe or file, is no hangup.
bool terminal_hung_up() {
    errno = 0;
    return isatty(STDIN_FILENO) == 0 && errno == EIO;
}

// The end of input at a terminal that closed is an interrupt, as the hangup that comes with
// it (or came just before it) is: never an answer.
[[noreturn]] void interrupted_by_hangup() {
    interrupt_for_lost_output();
    take_pending_interrupts();
    throw Interrupted{};
}

}  // namespace

std::optional<std::string> read_line() {
    std::string line;
    for (;;) {
        throw_if_interrupted();
        pollfd fds[1] = {{STDIN_FILENO, POLLIN, 0}};
        if (wait_interruptibly(fds, 1, -1) < 0) {
            if (errno == EINTR) continue;  // an interrupt: thrown above
            throw std::system_error(errno, std::generic_category(), "cannot wait for input");
        }
        if (fds[0].revents == 0) continue;
        if (fds[0].revents & POLLNVAL) return std::nullopt;  // standard input closed: no more input
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            if (errno == EBADF) return std::nullopt;
            if (errno == EIO && terminal_hung_up()) interrupted_by_hangup();
            throw std::system_error(errno, std::generic_category(), "cannot read standard input");
        }
        if (n == 0) {
            if (terminal_hung_up()) interrupted_by_hangup();
            if (line.empty()) return std::nullopt;
            return line;  // a last line without its line end
        }
        if (c == '\n') return line;
        line += c;
    }
}

LineAsItComes::State LineAsItComes::read() {
    for (;;) {
        pollfd fds[1] = {{STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 1, 0) <= 0 || fds[0].revents == 0) return State::kPartial;
        if (fds[0].revents & POLLNVAL) return State::kEnd;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) return State::kPartial;
            if (errno == EIO && terminal_hung_up()) interrupt_for_lost_output();
            if (errno == EIO || errno == EBADF) return State::kEnd;
            throw std::system_error(errno, std::generic_category(), "cannot read standard input");
        }
        if (n == 0) {
            if (terminal_hung_up()) interrupt_for_lost_output();
            if (line_.empty()) return State::kEnd;
            return State::kLine;  // a last line without its line end
        }
        if (c == '\n') return State::kLine;
        line_ += c;
    }
}

void wait_for_input(int fd) {
    pollfd fds[1] = {{fd, POLLIN, 0}};
    wait_for_events(fds, 1, -1, "input");
}

}  // namespace platform

namespace platform {

void discard_typed_ahead() {
    if (isatty(STDIN_FILENO) != 0) tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace platform
