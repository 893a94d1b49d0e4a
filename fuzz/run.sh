#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build directory and runs each for a
# bounded time, starting from the committed corpus. Fails when any target finds a crash, a
# sanitizer report, a broken property, a leak, a time-out or an out-of-memory.
#
#   fuzz/run.sh [TARGET...]        all targets when none is named
#   FUZZ_TIME=seconds per target (default 60); FUZZ_JOBS=targets at once (default: cores)
#   FUZZ_BUILD_DIR=build directory (default build-fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_TIME:-60}"
jobs="${FUZZ_JOBS:-$(nproc)}"
all_targets=(env_text command_line repo_name menu_answer hcl_lexer state_addresses plan_json)
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=("${all_targets[@]}")

command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is not installed (scripts/install-deps)" >&2; exit 1; }
started=$SECONDS
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTFRUNNER_BUILD_FUZZERS=ON -DTFRUNNER_BUILD_TESTS=OFF -DTFRUNNER_WERROR=ON >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}" >/dev/null

run_one() {
    local target="$1" work="$build/corpus/$1" findings="$build/findings/$1"
    local extra=()
    [ -f "$root/fuzz/$target.dict" ] && extra+=("-dict=$root/fuzz/$target.dict")
    mkdir -p "$work" "$findings"
    rm -f "$findings"/*
    # New inputs go to the build directory's corpus; the committed one is only read.
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" \
        "$work" "$root/fuzz/corpus/$target" >"$build/$target.log" 2>&1
}

pids=()
for target in "${targets[@]}"; do
    [ -d "$root/fuzz/corpus/$target" ] || { echo "fuzz/run.sh: no target '$target'" >&2; exit 2; }
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_one "$target" &
    pids+=("$!")
done

failed=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    rc=0
    wait "${pids[$i]}" || rc=$?
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log" | tail -n 1)"
    found=("$build/findings/$target"/*)
    if [ "$rc" -ne 0 ] || [ -e "${found[0]}" ]; then
        failed=1
        echo "FAIL $target: exit status $rc, ${runs:-?} executions; log $build/$target.log"
        for file in "${found[@]}"; do [ -e "$file" ] && echo "     input kept: $file"; done
        grep -E 'ERROR:|property broken|SUMMARY' "$build/$target.log" | head -n 5 | sed 's/^/     /'
    else
        echo "ok   $target: ${runs:-?} executions in ${seconds}s, corpus $(ls "$build/corpus/$target" | wc -l) new inputs"
    fi
done
echo "fuzz/run.sh: $((SECONDS - started))s"
exit "$failed"
