#!/usr/bin/env bash
# Eight folders in waves of 1, 4 and 3 (each folder of a wave needs every folder of the wave
# before it, declared in .tfrunner-after), each apply taking 2 s (the fake terraform), run at
# --jobs 8; against the critical path, one folder of each wave back to back (also at --jobs 8,
# so both take the same path through the program: the three wait for each other), by the same
# program in the same run. Prints both times and their ratio.
#   bench/stacks_bench.sh [TFRUNNER]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-stacks-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/src" "$scratch/bin" "$scratch/rec"
folder() {
    mkdir -p "$scratch/src/$1"
    echo 'resource "terraform_data" "x" {}' >"$scratch/src/$1/main.tf"
    shift
    if (($#)); then printf '%s\n' "$@" >"$scratch/src/${folder_name}/.tfrunner-after"; fi
}
folder_name=w0a folder w0a
for f in w1a w1b w1c w1d; do folder_name=$f folder $f w0a; done
for f in w2a w2b w2c; do folder_name=$f folder $f w1a w1b w1c w1d; done
git -C "$scratch/src" init -q -b main
git -C "$scratch/src" add -A
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qm bench
ln -s "$source_dir/tests/fixtures/bin/terraform" "$scratch/bin/terraform"
export PATH="$scratch/bin:$PATH" FAKE_TF_SLEEP=2 FAKE_TF_SLEEP_ARGS="apply -parallelism=10 -auto-approve"
export HOSTRIG_PATH="$source_dir/tests/fixtures/bin/hostrig" FAKE_HOSTRIG_DIR="$scratch/rec"

run() {
    local start end
    start=$(date +%s.%N)
    "$tfrunner" --repo-url "$scratch/src" --working-dir "$scratch/ws" "$@" \
        --apply --auto-approve >/dev/null 2>&1 </dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
run --select w0a >/dev/null  # the clone
critical="$(run --select w0a --select w1a --select w2a --jobs 8)"
waves="$(run --select 'w*' --jobs 8)"
printf 'eight 2 s applies in waves of 1, 4, 3: critical path (3 back to back) %.2f s, --jobs 8 %.2f s, ratio %.2f\n' \
    "$critical" "$waves" "$(echo "$waves / $critical" | bc -l)"
