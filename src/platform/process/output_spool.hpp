#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/unique_fd.hpp"
#include "platform/process/output_cut.hpp"

namespace platform {

// A child's standard output kept in a file rather than a growing heap buffer: on a virtual
// machine every page a growing buffer touches costs a trap, and a concurrent run would
// otherwise hold each folder's whole plan in the heap. A piped child's output is drained into
// an anonymous memory file; a child in a session of its own (Terraform) wrote straight into an
// unlinked file on disk, which the spool takes over. The bytes reach their destination with
// sendfile, never passing through our address space.
class OutputSpool {
  public:
    // Throws std::system_error when no memory file can be made.
    OutputSpool();
    // Takes over a file (unlinked, on disk) that already holds `size` bytes of output, of
    // which `gap` was left out: it reads as its gap_line().
    OutputSpool(UniqueFd file, std::size_t size, OutputGap gap = {});

    // Moves what the non-blocking pipe holds now into the spool. Answers false at end-of-file
    // (or a read error, which ends the stream the same way).
    bool fill_from(int pipe_fd);
    void append(std::string_view text);

    // The bytes the file spans, the gap included.
    std::size_t size() const { return size_; }
    const OutputGap& gap() const { return gap_; }

    // Writes the whole spool to fd, from the start, the gap as its line. Throws
    // std::system_error.
    void write_to(int fd) const;
    // The same, for a non-blocking fd: when it is full, wait_writable() is asked to wait until
    // it drains; its false ends the write there, and so does write_to's.
    bool write_to(int fd, const std::function<bool()>& wait_writable) const;
    // Hands the spool's bytes to visit in consecutive pieces of at most 1 MiB, through one
    // reused buffer, the gap as its line (followed, with kept_lines, by the lines it kept, each
    // with a line end: what a reader of summary lines must see). Throws std::system_error.
    void for_each_piece(const std::function<void(std::string_view)>& visit,
                        bool kept_lines = false) const;

    // Up to the last `bytes` bytes kept (never from inside the gap).
    std::string tail(std::size_t bytes) const;

  private:
    // The file's kept parts as [from, to) ranges: the whole, or the head and the tail.
    std::vector<std::pair<std::size_t, std::size_t>> _parts() const;
    bool _write_range(int fd, std::size_t from, std::size_t to,
                      const std::function<bool()>& wait_writable) const;
    void _visit_range(const std::function<void(std::string_view)>& visit, std::size_t from,
                      std::size_t to) const;

    UniqueFd fd_;
    std::size_t size_ = 0;
    OutputGap gap_;
    bool splice_works_ = true;
};

}  // namespace platform
