#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Calls each(0) ... each(count - 1), on up to `threads` threads side by side (the calling
// thread one of them), and returns when all calls have ended. The threads it starts have the
// interrupting signals blocked, so Ctrl-C still lands on the caller. The first exception a
// call throws is thrown here once every thread has ended; calls not yet started then are not
// made. `each` must be safe to call from several threads at once for different indexes.
void side_by_side(std::size_t count, unsigned threads,
                  const std::function<void(std::size_t)>& each);

}  // namespace platform
