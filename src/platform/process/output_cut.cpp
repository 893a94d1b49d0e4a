#include "platform/process/output_cut.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kPiece = std::size_t{1} << 20;
// How far back from the head's limit, and on from the tail's start, a line end is looked for.
constexpr std::size_t kLineLook = 4096;
// A gap line longer than this is no summary line: it is counted, never kept.
constexpr std::size_t kLongestKeptLine = 4096;
// So many kept lines at most: the lines asked for are few (a summary), never a flood.
constexpr std::size_t kMostKeptLines = 64;
// A spool never keeps less than this, however little room there is: a head and a tail that
// show what Terraform said at the start and at the end.
constexpr std::size_t kSmallestLimit = std::size_t{64} << 10;

std::size_t page_ceil(std::size_t offset) {
    return (offset + kPage - 1) / kPage * kPage;
}

std::size_t read_at(int fd, char* buffer, std::size_t length, std::size_t offset) {
    for (;;) {
        const ssize_t n = pread(fd, buffer, length, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot read output");
        }
    }
}

std::mutex g_reserved_mutex;
std::size_t g_reserved = 0;

}  // namespace

std::string gap_line(const OutputGap& gap) {
    char mib[32];
    std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(gap.bytes()) / (1 << 20));
    return "... " + std::to_string(gap.lines) + (gap.lines == 1 ? " line (" : " lines (") + mib +
           " MiB) left out ...\n";
}

OutputCutter::OutputCutter(std::size_t limit, std::function<bool(std::string_view)> keep_line)
    : limit_(std::max(limit, kSmallestLimit)),
      head_limit_(limit_ / 2),
      tail_limit_(limit_ - head_limit_),
      keep_line_(std::move(keep_line)) {}

void OutputCutter::tend(int fd, std::size_t size) {
    if (size <= limit_ && !cutting_) return;
    if (!cutting_) {
        // The head ends after its last whole line.
        cutting_ = true;
        const std::size_t look = std::min(kLineLook, head_limit_);
        char buffer[kLineLook];
        const std::size_t got = read_at(fd, buffer, look, head_limit_ - look);
        const void* found = nullptr;
        for (std::size_t i = got; i > 0; --i) {
            if (buffer[i - 1] == '\n') {
                found = buffer + i;
                break;
            }
        }
        gap_.begin = found != nullptr
                         ? head_limit_ - look +
                               static_cast<std::size_t>(static_cast<const char*>(found) - buffer)
                         : head_limit_;
        gap_.end = gap_.begin;
        punched_to_ = page_ceil(gap_.begin);
    }
    const std::size_t target = size > tail_limit_ ? page_ceil(size - tail_limit_) : 0;
    if (target <= gap_.end) return;
    _take(fd, gap_.end, target);
    gap_.end = target;
    if (target > punched_to_) {
        // What could not be given back stays allocated; the bound is then met a page later.
        if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                      static_cast<off_t>(punched_to_),
                      static_cast<off_t>(target - punched_to_)) == 0) {
            punched_to_ = target;
        }
    }
}

OutputGap OutputCutter::finish(int fd, std::size_t size) {
    if (!cutting_) return {};
    tend(fd, size);
    // The tail starts after the line it cut.
    char buffer[kLineLook];
    const std::size_t got = read_at(fd, buffer, std::min(kLineLook, size - gap_.end), gap_.end);
    if (const void* end = std::memchr(buffer, '\n', got); end != nullptr) {
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(end) - buffer);
        _take(fd, gap_.end, gap_.end + length + 1);
        gap_.end += length + 1;
    }
    return gap_;
}

void OutputCutter::_take(int fd, std::size_t from, std::size_t to) {
    static thread_local const std::unique_ptr<char[]> buffer(new char[kPiece]);
    while (from < to) {
        const std::size_t got = read_at(fd, buffer.get(), std::min(kPiece, to - from), from);
        if (got == 0) return;  // shorter than it was: nothing more to count
        std::string_view piece(buffer.get(), got);
        from += got;
        if (!keep_line_) {
            gap_.lines += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
            continue;
        }
        for (std::size_t end = piece.find('\n'); end != std::string_view::npos;
             end = piece.find('\n')) {
            ++gap_.lines;
            _line_piece(piece.substr(0, end), true);
            piece.remove_prefix(end + 1);
        }
        _line_piece(piece, false);
    }
}

void OutputCutter::_line_piece(std::string_view piece, bool ends_line) {
    if (!partial_too_long_) {
        if (partial_.size() + piece.size() > kLongestKeptLine) {
            partial_.clear();
            partial_too_long_ = true;
        } else if (!ends_line) {
            partial_.append(piece);
        } else if (gap_.kept_lines.size() < kMostKeptLines) {
            const std::string_view line =
                partial_.empty() ? piece : std::string_view(partial_.append(piece));
            if (keep_line_(line)) gap_.kept_lines.emplace_back(line);
        }
    }
    if (ends_line) {
        partial_.clear();
        partial_too_long_ = false;
    }
}

std::optional<std::size_t> free_space_share(const std::string& dir) {
    struct statvfs about {};
    if (statvfs(dir.c_str(), &about) != 0) return std::nullopt;
    const std::size_t free = static_cast<std::size_t>(about.f_bavail) * about.f_frsize;
    const std::lock_guard<std::mutex> lock(g_reserved_mutex);
    return free > g_reserved ? (free - g_reserved) / 4 : std::size_t{0};
}

SpaceReservation::SpaceReservation(std::size_t bytes) : bytes_(bytes) {
    const std::lock_guard<std::mutex> lock(g_reserved_mutex);
    g_reserved += bytes_;
}

SpaceReservation::SpaceReservation(SpaceReservation&& other) noexcept
    : bytes_(std::exchange(other.bytes_, 0)) {}

SpaceReservation& SpaceReservation::operator=(SpaceReservation&& other) noexcept {
    if (this != &other) {
        SpaceReservation released(std::move(*this));
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

SpaceReservation::~SpaceReservation() {
    if (bytes_ == 0) return;
    const std::lock_guard<std::mutex> lock(g_reserved_mutex);
    g_reserved -= bytes_;
}

}  // namespace platform
