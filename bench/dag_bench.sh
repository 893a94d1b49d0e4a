#!/usr/bin/env bash
# Short steps expose what a run adds of its own. Plan-only runs whose plans take 0.5 s (the
# fake terraform; version and inits answer at once) over two graphs, each against its critical
# path, the four Terraform commands of each folder on it run back to back by a shell loop:
#   - eight folders in waves of 1, 4 and 3 (each folder needing the whole wave before it,
#     declared in .tfrunner-after) at --jobs 8: the path is three folders;
#   - a chain of 20 folders, each needing the one before: the path is all twenty.
# Median of interleaved pairs, the ratio each pair's.
#   bench/dag_bench.sh [TFRUNNER] [PAIRS]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
pairs="${2:-5}"
source "$source_dir/bench/pairs.bash"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-dag-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/src" "$scratch/bin"
# folder NAME [NEEDS...]
folder() {
    local name="$1"
    shift
    mkdir -p "$scratch/src/$name"
    echo 'resource "terraform_data" "x" {}' >"$scratch/src/$name/main.tf"
    if (($#)); then printf '%s\n' "$@" >"$scratch/src/$name/.tfrunner-after"; fi
}
folder w0a
for f in w1a w1b w1c w1d; do folder "$f" w0a; done
for f in w2a w2b w2c; do folder "$f" w1a w1b w1c w1d; done
folder c00
for ((i = 1; i < 20; i++)); do folder "$(printf 'c%02d' "$i")" "$(printf 'c%02d' $((i - 1)))"; done
git -C "$scratch/src" init -q -b main
git -C "$scratch/src" add -A
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qm bench
ln -s "$source_dir/tests/fixtures/bin/terraform" "$scratch/bin/terraform"
export PATH="$scratch/bin:$PATH" FAKE_TF_SLEEP=0.5 FAKE_TF_SLEEP_ARGS="plan"

# path FOLDERS...: each folder's four commands, in the folder, back to back.
path() {
    local name
    for name in "$@"; do
        (cd "$scratch/src/$name" && terraform --version && terraform init -backend=false &&
            terraform init && terraform plan)
    done
}
run() { "$tfrunner" --repo-url "$scratch/src" --working-dir "$scratch/ws" --plan-only "$@"; }
run --select w0a >/dev/null 2>&1 </dev/null  # the clone

waves() { run --select 'w*' --jobs 8; }
waves_path() { path w0a w1a w2a; }
paired_ratio "$pairs" waves waves_path
printf 'eight folders in waves of 1, 4, 3, 0.5 s plans: --jobs 8 %.2f s, critical path (3 folders, 4 commands each) %.2f s, ratio %.2f (goal at most 1.15)\n' \
    "$PAIR_A" "$PAIR_B" "$PAIR_RATIO"

chain() { run --select 'c*' --jobs 8; }
chain_path() { path $(printf 'c%02d ' $(seq 0 19)); }
paired_ratio "$pairs" chain chain_path
printf 'a chain of 20, 0.5 s plans: --jobs 8 %.2f s, critical path (20 folders, 4 commands each) %.2f s, ratio %.2f\n' \
    "$PAIR_A" "$PAIR_B" "$PAIR_RATIO"
