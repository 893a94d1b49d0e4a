#pragma once

#include <string_view>

#include "platform/terminal/output_block.hpp"

namespace platform {

class OutputSpool;

// Writes to our standard output and standard error, whole, for every writer in the program.
// - A reader that stalls never makes an interrupt useless: a pipe or terminal is written
//   through a non-blocking descriptor of our own, and the thread that takes interrupts waits
//   for room with them let in. An interrupt during that wait gives up on the stream (the run
//   is ending); another thread (the progress ticker) waits a moment at most, then drops what
//   it wanted to write.
// - A stream that went away (EPIPE, EIO: the terminal closed, the reader ended) is dropped
//   from then on and interrupts the run, as Ctrl-C would (interrupt_for_lost_output); the
//   other stream goes on.
// - Any other write error (a full disk) gives the stream up with one error line on standard
//   error; nothing is thrown, so no outcome changes.
void write_stream(Stream stream, std::string_view text);
// Whether standard output was given up for such an error (not a stream that went away).
bool standard_output_lost();
void write_stream(Stream stream, const OutputSpool& spool);

}  // namespace platform
