#include "platform/terminal/console.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/signals/interrupt.hpp"
#include "platform/terminal/output_block.hpp"
#include "platform/process/output_spool.hpp"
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
            throw std::system_error(errno, std::generic_category(), "cannot read standard input");
        }
        if (n == 0) {
            if (line.empty()) return std::nullopt;
            return line;  // a last line without its line end
        }
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace platform

namespace platform {

void discard_typed_ahead() {
    if (isatty(STDIN_FILENO) != 0) tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace platform
