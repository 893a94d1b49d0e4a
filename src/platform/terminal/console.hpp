#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class OutputSpool;

// Writes text to standard output as it stands and flushes it, so prompts and menus show
// before the program blocks.
void write_out(std::string_view text);

// Writes a spooled output as it stands (sendfile: it never passes through our memory).
void write_out(const std::shared_ptr<const OutputSpool>& spool);

// write_out(text + "\n").
void write_line(std::string_view text);

// Reads one line from standard input, without its line end. Reads byte by byte so that
// nothing beyond the line is taken from a standard input that children inherit.
// Returns nothing at end of input; throws Interrupted on Ctrl-C and std::system_error
// on a read error.
std::optional<std::string> read_line();

// A line typed at standard input while other work goes on, taken as it comes without waiting
// for it: byte by byte, as read_line does.
class LineAsItComes {
  public:
    enum class State { kPartial, kLine, kEnd };
    // Takes what standard input holds now. kLine: line() is whole; kEnd: the end of input (a
    // terminal that hung up is also recorded as an interrupt, as read_line throws it).
    State read();
    const std::string& line() const { return line_; }

  private:
    std::string line_;
};

// Waits until `fd` has something to read, or an interrupt arrives (it is recorded then).
void wait_for_input(int fd);

}  // namespace platform

namespace platform {

// Drops what was typed at the terminal on standard input but not yet read, so that a
// question is answered only by what is typed after it appeared. No terminal: nothing.
void discard_typed_ahead();

}  // namespace platform
