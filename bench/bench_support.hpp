/*
 * Times a callable or measures its memory, and prints two timings side by side, where a ratio
 * above 1.00x means the first took longer than the reference.
 */
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

// Median wall-clock seconds of `runs` calls.
inline double median_seconds(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // Needs at least one run. Seven runs read index 3, the fourth smallest; an even count reads
    // the upper of the two middle times.
    return times[times.size() / 2];
}

// Peak resident memory, in bytes, of running `work` in a fresh child process.
inline long peak_rss_of(const std::function<void()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        work();
        // _exit skips the stdio flush, so output buffered before the fork is not printed a second
        // time.
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    // Linux gives ru_maxrss in KiB.
    return usage.ru_maxrss * 1024L;
}

inline void report(const char* what, double ours, double reference, const char* reference_name) {
    std::printf("%-40s %9.3f s vs %-28s %9.3f s  ratio %.2fx\n", what, ours, reference_name,
                reference, ours / reference);
}

}  // namespace bench
