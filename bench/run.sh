#!/usr/bin/env bash
# Builds the benchmarks (optimised) and prints their ratios.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTFRUNNER_BUILD_BENCH=ON \
    -DTFRUNNER_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-bench"
for program in "$root"/build-bench/bench/*_bench; do
    echo "== $(basename "$program")"
    "$program"
done
