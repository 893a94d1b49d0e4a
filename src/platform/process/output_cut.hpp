#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// What was left out of the middle of an output kept on disk: the bytes [begin, end) of the
// file, given back to the file system as holes. begin is a line's start (the head's end) and
// so is end (the tail's start), unless a line was longer than the look for its end.
struct OutputGap {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t lines = 0;  // line ends in the gap
    // The gap's lines that the cutter was asked to keep (a summary line), in order.
    std::vector<std::string> kept_lines;

    bool empty() const { return end <= begin; }
    std::size_t bytes() const { return end - begin; }
};

// "... 220000 lines (28.0 MiB) left out ...\n": the line that stands for a gap.
std::string gap_line(const OutputGap& gap);

// Keeps an output file that a child writes straight into (it never meets a pipe) to its first
// and last part while it grows: what lies between is read once, as it goes (its lines counted,
// the lines asked for kept), and punched out (FALLOC_FL_PUNCH_HOLE), so the file never holds
// more than `limit` bytes on disk, whatever the child writes. Not thread-safe; owned by the one
// that polls the child.
class OutputCutter {
  public:
    // keep_line: called with each whole line of the gap (without its line end); true keeps it.
    OutputCutter(std::size_t limit, std::function<bool(std::string_view)> keep_line);

    std::size_t limit() const { return limit_; }
    // The part left out so far, [begin, end); none while nothing is.
    std::optional<std::pair<std::size_t, std::size_t>> left_out() const {
        if (!cutting_) return std::nullopt;
        return std::pair{gap_.begin, gap_.end};
    }
    // Looks at the file, `size` bytes long now, and cuts what has passed the head and is no
    // longer in the tail. Throws std::system_error when it cannot read the file.
    void tend(int fd, std::size_t size);
    // The final gap for a file of `size` bytes, its tail's start moved to a line's start.
    // Empty when nothing was cut.
    OutputGap finish(int fd, std::size_t size);

  private:
    void _take(int fd, std::size_t from, std::size_t to);
    void _line_piece(std::string_view piece, bool ends_line);

    std::size_t limit_;
    std::size_t head_limit_;
    std::size_t tail_limit_;
    std::function<bool(std::string_view)> keep_line_;
    OutputGap gap_;
    bool cutting_ = false;
    std::size_t punched_to_ = 0;
    std::string partial_;  // the start of a gap line that goes on past what was read
    bool partial_too_long_ = false;
};

// The most a spool of our own may hold on the file system of `dir`: a quarter of its free
// space, less what other spools running now have reserved there. Nothing when it cannot be
// told.
std::optional<std::size_t> free_space_share(const std::string& dir);

// Reserves `bytes` of the free space shared out above for as long as it lives.
class SpaceReservation {
  public:
    SpaceReservation() = default;
    explicit SpaceReservation(std::size_t bytes);
    SpaceReservation(const SpaceReservation&) = delete;
    SpaceReservation& operator=(const SpaceReservation&) = delete;
    SpaceReservation(SpaceReservation&& other) noexcept;
    SpaceReservation& operator=(SpaceReservation&& other) noexcept;
    ~SpaceReservation();

  private:
    std::size_t bytes_ = 0;
};

}  // namespace platform
