/*
 * Spreads the indexes over the calling thread and its helpers, which all draw from one shared
 * counter, so a slow call holds up only its own thread. The first exception is kept under a lock
 * and stops further calls. It is rethrown only after the joins, because the helpers use this
 * function's locals by reference.
 */
#include "platform/signals/side_by_side.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/signals/interrupt.hpp"
#include "platform/signals/interrupts_blocked.hpp"

namespace platform {

void side_by_side(std::size_t count, unsigned threads,
                  const std::function<void(std::size_t)>& each) {
    // The caller works too: 8 threads for 3 indexes start 2 helpers. The zero checks keep the
    // unsigned subtractions from wrapping.
    const std::size_t helpers =
        std::min<std::size_t>(threads > 0 ? threads - 1 : 0, count > 0 ? count - 1 : 0);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failure_lock;
    std::exception_ptr failure;
    const auto work = [&] {
        for (std::size_t i = next++; i < count && !failed; i = next++) {
            try {
                each(i);
            } catch (const Interrupted&) {
                const std::scoped_lock held(failure_lock);
                if (!failure) failure = std::current_exception();
                failed = true;
            } catch (...) {
                const std::scoped_lock held(failure_lock);
                if (!failure) failure = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> started;
    // Room is made before any thread runs: a reallocation that threw later would destroy joinable
    // threads, which ends the process.
    started.reserve(helpers);
    {
        const InterruptsBlocked blocked;
        for (std::size_t t = 0; t < helpers; ++t) {
            try {
                started.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones there do the work
            }
        }
    }
    work();
    for (std::thread& thread : started) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace platform
