#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/files/unique_fd.hpp"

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
    // Takes over a file (unlinked, on disk) that already holds `size` bytes of output.
    OutputSpool(UniqueFd file, std::size_t size);

    // Moves what the non-blocking pipe holds now into the spool. Answers false at end-of-file
    // (or a read error, which ends the stream the same way).
    bool fill_from(int pipe_fd);
    void append(std::string_view text);

    std::size_t size() const { return size_; }

    // Writes the whole spool to fd, from the start. Throws std::system_error.
    void write_to(int fd) const;
    // The same, for a non-blocking fd: when it is full, wait_writable() is asked to wait until
    // it drains; its false ends the write there, and so does write_to's.
    bool write_to(int fd, const std::function<bool()>& wait_writable) const;
    // Hands the spool's bytes from offset `from` on to visit in consecutive pieces of at most
    // 1 MiB, through one reused buffer. Throws std::system_error.
    void for_each_piece(const std::function<void(std::string_view)>& visit,
                        std::size_t from = 0) const;

  private:
    UniqueFd fd_;
    std::size_t size_ = 0;
    bool splice_works_ = true;
};

}  // namespace platform
