#!/usr/bin/env bash
# What a run costs of its own per folder: a plan-only run of 256 folders with a compiled
# terraform that does nothing, against xargs starting the same four commands per folder one
# after another (the no-op needs no working directory, so xargs starts it directly: the least
# four processes cost); the difference over 256 is the run's own cost per folder (the sync,
# discovery and dependencies included). Median of interleaved pairs.
#   bench/fixed_cost_bench.sh [TFRUNNER] [PAIRS] [FOLDERS]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
pairs="${2:-5}"
count="${3:-256}"
source "$source_dir/bench/pairs.bash"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-fixed-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/src" "$scratch/bin"
printf 'int main(void) { return 0; }\n' >"$scratch/noop.c"
cc -O2 -o "$scratch/bin/terraform" "$scratch/noop.c"
for ((i = 0; i < count; i++)); do
    mkdir "$scratch/src/f$i"
    echo 'resource "terraform_data" "x" {}' >"$scratch/src/f$i/main.tf"
done
git -C "$scratch/src" init -q -b main
git -C "$scratch/src" add -A
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qm bench
export PATH="$scratch/bin:$PATH"
for ((i = 0; i < count; i++)); do
    printf -- '--version\ninit -backend=false\ninit\nplan\n'
done >"$scratch/commands"

ours() {
    "$tfrunner" --repo-url "$scratch/src" --working-dir "$scratch/ws" --select 'f*' --plan-only
}
theirs() { xargs -P1 -L1 terraform <"$scratch/commands"; }
ours >/dev/null 2>&1 </dev/null  # the clone
paired_ratio "$pairs" ours theirs
printf '%d folders, plan-only, no-op terraform: run %.2f s, the same commands by xargs %.2f s, ratio %.2f; the run'"'"'s own cost %.1f ms per folder\n' \
    "$count" "$PAIR_A" "$PAIR_B" "$PAIR_RATIO" "$(echo "$PAIR_DIFF * 1000 / $count" | bc -l)"
