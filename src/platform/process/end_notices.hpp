#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/files/unique_fd.hpp"

namespace platform {

// Threads tell one waiting thread that their work ended, in the order it ends: each post
// makes fd() readable, so the waiting thread can poll it beside other descriptors.
class EndNotices {
  public:
    // Throws std::system_error when no pipe can be made.
    EndNotices();

    // From any thread.
    void post(std::size_t entry);
    // Every entry posted since the last call, in order; fd() is no longer readable after it.
    std::vector<std::size_t> take();
    int fd() const { return read_end_.get(); }

  private:
    std::mutex mutex_;
    std::vector<std::size_t> ended_;
    UniqueFd read_end_;
    UniqueFd write_end_;
};

}  // namespace platform
