#!/usr/bin/env bash
# System calls per folder of a 64-folder plan-only run with a compiled no-op terraform, counted
# by `strace -c -f`, for tfrunner and for a reference build (an older one, to compare): the
# calls per folder, the openat calls per folder, and how many of those open something under
# /proc (what ending a child used to cost: a look at every process of the machine).
#   bench/syscalls_bench.sh [TFRUNNER [REFERENCE_TFRUNNER]]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
reference="${2:-}"
folders=64
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-syscalls-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/bin" "$scratch/src"
# A terraform that answers every step at once and prints a plan's summary.
cat >"$scratch/noop.c" <<'C'
#include <stdio.h>
#include <string.h>
int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "--version") == 0) puts("Terraform v1.11.4");
    if (argc > 1 && strcmp(argv[1], "plan") == 0) puts("No changes. Your infrastructure matches the configuration.");
    return 0;
}
C
cc -O2 -o "$scratch/bin/terraform" "$scratch/noop.c"
for ((i = 0; i < folders; i++)); do
    mkdir -p "$scratch/src/f$i"
    echo 'resource "terraform_data" "x" {}' >"$scratch/src/f$i/main.tf"
done
git -C "$scratch/src" init -q -b main
git -C "$scratch/src" add -A
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qm bench

# count BINARY: "calls openat proc_opens" per folder, one run after the clone is in place.
count() {
    local binary="$1" ws
    ws="$scratch/ws-$RANDOM"
    PATH="$scratch/bin:$PATH" "$binary" --repo-url "$scratch/src" --working-dir "$ws" \
        --folder-indexes 9999 >/dev/null 2>&1 </dev/null || true  # the clone
    PATH="$scratch/bin:$PATH" strace -f -qq -o "$scratch/trace" -e trace=openat \
        "$binary" --repo-url "$scratch/src" --working-dir "$ws" --select 'f*' --plan-only \
        >/dev/null 2>&1 </dev/null
    local proc_opens
    proc_opens="$(grep -c 'openat(.*"/proc/' "$scratch/trace" || true)"
    PATH="$scratch/bin:$PATH" strace -f -c -o "$scratch/summary" \
        "$binary" --repo-url "$scratch/src" --working-dir "$ws" --select 'f*' --plan-only \
        >/dev/null 2>&1 </dev/null
    local total openat
    total="$(awk '$NF == "total" {print $4}' "$scratch/summary")"
    openat="$(awk '$NF == "openat" {print $4}' "$scratch/summary")"
    echo "$((total / folders)) $((${openat:-0} / folders)) $((proc_opens / folders))"
}

read -r calls opens proc <<<"$(count "$tfrunner")"
line="plan-only run of $folders folders, per folder: $calls system calls, $opens openat, $proc of them under /proc"
if [ -n "$reference" ]; then
    read -r ref_calls ref_opens ref_proc <<<"$(count "$reference")"
    line+="; reference: $ref_calls system calls, $ref_opens openat, $ref_proc under /proc"
    line+=" (ratio of calls $(echo "scale=2; $calls / $ref_calls" | bc -l))"
fi
echo "$line"
