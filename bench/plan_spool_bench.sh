#!/usr/bin/env bash
# A whole plan-only run whose plan prints 256 MiB (the fake terraform copies a file), against
# storing it in a file in the same directory and reading it back (`cat F > spool; cat spool >
# /dev/null`, what Terraform's on-disk output file costs at best), with `cat F | cat` beside it;
# prints the times (each the best of three), the ratios, the run's peak resident memory and the
# machine's peak growth of Shmem (memory-only files) while it ran. The run's time includes the
# sync, version check, validation and init; the same run with an empty plan says what they
# cost, and the ratio is also given without them.
#   bench/plan_spool_bench.sh [TFRUNNER]        TFRUNNER_BENCH_MIB=64 for a smaller output
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
mib="${TFRUNNER_BENCH_MIB:-256}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-plan-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/src/plan" "$scratch/bin"
echo 'resource "terraform_data" "x" {}' >"$scratch/src/plan/main.tf"
git -C "$scratch/src" init -q -b main
git -C "$scratch/src" add -A
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qm bench
# A stand-in terraform: the plan prints the file, every other step answers at once.
printf '%s\n' '#!/bin/sh' '[ "$1" = plan ] && exec cat "$PLAN_FILE"' \
    '[ "$1" = --version ] && echo "Terraform v1.11.4"' 'exit 0' >"$scratch/bin/terraform"
chmod 755 "$scratch/bin/terraform"
export PLAN_FILE="$scratch/plan.txt"
# Plan-like lines of 80 bytes.
{ yes '  + resource "terraform_data" "x" { input = "some value of a resource attribute" }' ||
    true; } | head -c "$((mib << 20))" >"$scratch/plan.txt"

seconds() { local s e; s=$(date +%s.%N); "$@"; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
# The best of three: one sample on a shared machine says more about its neighbours.
best_seconds() { for _ in 1 2 3; do seconds "$@"; done | sort -g | head -n 1; }
run_plan() {
    PATH="$scratch/bin:$PATH" "$tfrunner" --repo-url "$scratch/src" --working-dir "$scratch/ws" --folder-indexes 0 \
        --plan-only >/dev/null 2>&1 </dev/null
}
cat_cat() { cat "$scratch/plan.txt" | cat >/dev/null; }
spool() { mkdir -p "$scratch/ws"; cat "$scratch/plan.txt" >"$scratch/ws/spool"; cat "$scratch/ws/spool" >/dev/null; rm -f "$scratch/ws/spool"; }
shmem_kib() { awk '/^Shmem:/ {print $2}' /proc/meminfo; }
# The highest Shmem seen while COMMAND runs, less what it was before, in KiB.
shmem_growth() {
    local before peak now
    before="$(shmem_kib)"; peak="$before"
    "$@" &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        now="$(shmem_kib)"; [ "$now" -gt "$peak" ] && peak="$now"
        sleep 0.02
    done
    wait "$pid" || true
    echo $((peak - before))
}

PATH="$scratch/bin:$PATH" "$tfrunner" --repo-url "$scratch/src" --working-dir "$scratch/ws" \
    --folder-indexes 99 >/dev/null 2>&1 || true  # the clone
cat_cat  # warm the page cache
reference="$(best_seconds cat_cat)"
spooled="$(best_seconds spool)"
plan="$(best_seconds run_plan)"
# The same run with an empty plan: what the sync and the other steps cost whatever the output.
fixed="$(PLAN_FILE=/dev/null best_seconds run_plan)"
shmem="$(shmem_growth run_plan)"
rss_kib="$(PATH="$scratch/bin:$PATH" /usr/bin/time -f '%M' \
    "$tfrunner" --repo-url "$scratch/src" --working-dir "$scratch/ws" --folder-indexes 0 \
    --plan-only 2>&1 >/dev/null </dev/null | tail -n 1)"
printf 'plan-only run printing %s MiB: %.2f s (%.2f s of it with an empty plan); cat F > spool; cat spool: %.2f s (ratio %.2f; less the empty run %.2f, goal <= 1.1); cat | cat: %.2f s (ratio %.2f); peak RSS %.1f MiB; Shmem growth %.1f MiB\n' \
    "$mib" "$plan" "$fixed" "$spooled" "$(echo "$plan / $spooled" | bc -l)" \
    "$(echo "($plan - $fixed) / $spooled" | bc -l)" "$reference" \
    "$(echo "$plan / $reference" | bc -l)" "$(echo "$rss_kib / 1024" | bc -l)" "$(echo "$shmem / 1024" | bc -l)"
