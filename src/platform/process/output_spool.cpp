/*
 * Keeps a stream of output bytes in one file descriptor, with size_ marking the end of the bytes
 * that count. New output is placed at size_ and then moves it forward; readers stop there. Readers
 * that cover the whole spool walk the ranges from _parts() and put the gap's line between them.
 * Bytes travel inside the kernel by splice and sendfile where those work, and otherwise through
 * one buffer per thread. splice, sendfile and pread get explicit offsets, so the file's own
 * position plays no part in them.
 */
#include "platform/process/output_spool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/files/write_all.hpp"

namespace platform {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A destination left non-blocking by someone else answers EAGAIN: wait until it drains.
void wait_writable(int fd) {
    pollfd ready{fd, POLLOUT, 0};
    poll(&ready, 1, -1);
}

char* piece_buffer() {
    // Allocated at a thread's first use and reused by every spool on that thread. A view into it
    // lasts only until the next use, so a visitor must not read or fill a spool while it still
    // needs its piece.
    static thread_local const std::unique_ptr<char[]> buffer(new char[kPiece]);
    return buffer.get();
}

}  // namespace

OutputSpool::OutputSpool() : fd_(memfd_create("tfrunner-output", MFD_CLOEXEC)) {
    if (!fd_.valid()) fail("cannot create an output spool");
}

// Neither size nor gap is checked against the file; _parts() relies on the gap lying within [0,
// size).
OutputSpool::OutputSpool(UniqueFd file, std::size_t size, OutputGap gap)
    : fd_(std::move(file)), size_(size), gap_(std::move(gap)) {}

std::vector<std::pair<std::size_t, std::size_t>> OutputSpool::_parts() const {
    if (gap_.empty()) return {{0, size_}};
    // With size_ 100 and a gap from 40 to 60 this gives [0, 40) and [60, 100).
    return {{0, gap_.begin}, {gap_.end, size_}};
}

bool OutputSpool::fill_from(int pipe_fd) {
    for (;;) {
        if (splice_works_) {
            loff_t offset = static_cast<loff_t>(size_);
            // SPLICE_F_NONBLOCK keeps this call from waiting on an empty pipe; the read below
            // relies on the pipe itself being non-blocking.
            const ssize_t n = splice(pipe_fd, nullptr, fd_.get(), &offset, kPiece,
                                     SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                size_ += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return true;
            // These two errors mean splice cannot serve this pair of descriptors. Nothing has left
            // the pipe, so the read below gets the same bytes.
            if (errno != EINVAL && errno != ENOSYS) return false;
            splice_works_ = false;  // no splice into memory files here: copy instead
        }
        char* buffer = piece_buffer();
        const ssize_t n = read(pipe_fd, buffer, kPiece);
        if (n > 0) {
            append(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // EAGAIN: nothing more for now; a read error ends this stream like end-of-file.
        return errno == EAGAIN;
    }
}

void OutputSpool::append(std::string_view text) {
    if (const auto written = write_all_at(fd_.get(), text, static_cast<off_t>(size_)); !written)
        throw std::system_error(written.error(), "cannot write the output spool");
    // Moved only after the whole text is written: if the write throws, a partial piece lies beyond
    // size_, where no reader looks.
    size_ += text.size();
}

void OutputSpool::write_to(int fd) const {
    // This wait never gives up, so the bool answer carries no news and is dropped.
    write_to(fd, [fd] {
        wait_writable(fd);
        return true;
    });
}

bool OutputSpool::write_to(int fd, const std::function<bool()>& wait) const {
    const auto parts = _parts();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            const auto line_written = write_all(fd, gap_line(gap_), wait);
            if (!line_written) {
                // EAGAIN: the wait gave up
                if (line_written.error() == std::errc::resource_unavailable_try_again) return false;
                throw std::system_error(line_written.error(), "cannot write output");
            }
        }
        if (!_write_range(fd, parts[i].first, parts[i].second, wait)) return false;
    }
    return true;
}

bool OutputSpool::_write_range(int fd, std::size_t from, std::size_t to,
                               const std::function<bool()>& wait) const {
    off_t offset = static_cast<off_t>(from);
    while (static_cast<std::size_t>(offset) < to) {
        const std::size_t left = to - static_cast<std::size_t>(offset);
        // sendfile may send less than asked and advances offset by what it sent, so the loop, or
        // the copy below, resumes at the first unsent byte.
        const ssize_t n = sendfile(fd, fd_.get(), &offset, left);
        if (n > 0) continue;
        if (n == 0) return true;  // shorter than it was
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            if (!wait()) return false;
            continue;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // A destination sendfile cannot serve: copy the rest through one buffer.
            bool written = true;
            _visit_range(
                [&](std::string_view piece) {
                    // _visit_range cannot be stopped early, so once the wait has given up the
                    // remaining pieces are read but dropped.
                    if (!written) return;
                    const auto piece_written = write_all(fd, piece, wait);
                    if (!piece_written &&
                        piece_written.error() != std::errc::resource_unavailable_try_again) {
                        throw std::system_error(piece_written.error(), "cannot write output");
                    }
                    written = piece_written.has_value();  // EAGAIN: the wait gave up
                },
                static_cast<std::size_t>(offset), to);
            return written;
        }
        fail("cannot write output");
    }
    return true;
}

void OutputSpool::for_each_piece(const std::function<void(std::string_view)>& visit,
                                 bool kept_lines) const {
    const auto parts = _parts();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            visit(gap_line(gap_));
            if (kept_lines) {
                for (const std::string& line : gap_.kept_lines) {
                    visit(line);
                    visit("\n");
                }
            }
        }
        // Pieces are cut by byte count, so a line may be split between two visits.
        _visit_range(visit, parts[i].first, parts[i].second);
    }
}

std::string OutputSpool::tail(std::size_t bytes) const {
    std::size_t from = size_ > bytes ? size_ - bytes : 0;
    // With size_ 100 and a gap from 40 to 60, asking for 50 bytes moves the start from 50 to 60
    // and returns 40 bytes.
    if (!gap_.empty()) from = std::max(from, gap_.end);
    std::string text;
    _visit_range([&](std::string_view piece) { text.append(piece); }, from, size_);
    return text;
}

void OutputSpool::_visit_range(const std::function<void(std::string_view)>& visit, std::size_t from,
                               std::size_t to) const {
    char* buffer = piece_buffer();
    std::size_t offset = from;
    while (offset < to) {
        const ssize_t n =
            pread(fd_.get(), buffer, std::min(kPiece, to - offset), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read the output spool");
        }
        // The file ends before the range does: the visit stops quietly with what was there.
        if (n == 0) break;
        visit(std::string_view(buffer, static_cast<std::size_t>(n)));
        offset += static_cast<std::size_t>(n);
    }
}

}  // namespace platform
