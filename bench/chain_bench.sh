#!/usr/bin/env bash
# A chain of 2,000 folders, each needing the one before (.tfrunner-after), run plan-only with a
# compiled fake terraform that does nothing, at --jobs 4 against --jobs 1, by the same program
# in the same run. The chain allows one folder at a time either way, so the user CPU of the two
# shows what the scheduler costs at --jobs 4 over one slot. Prints both and their ratio.
#   bench/chain_bench.sh [TFRUNNER] [FOLDERS]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
count="${2:-2000}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-chain-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/src" "$scratch/bin"
printf 'int main(void) { return 0; }\n' >"$scratch/fake.c"
cc -O2 -o "$scratch/bin/terraform" "$scratch/fake.c"
for ((i = 0; i < count; i++)); do
    name="$(printf 'c%05d' "$i")"
    mkdir "$scratch/src/$name"
    echo 'resource "terraform_data" "x" {}' >"$scratch/src/$name/main.tf"
    ((i == 0)) || printf 'c%05d\n' $((i - 1)) >"$scratch/src/$name/.tfrunner-after"
done
git -C "$scratch/src" init -q -b main
git -C "$scratch/src" add -A
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qm bench
export PATH="$scratch/bin:$PATH"

# user CPU seconds of one run, its children included
user_cpu() {
    local TIMEFORMAT=%U
    { time "$tfrunner" --repo-url "$scratch/src" --working-dir "$scratch/ws" --select 'c*' \
        --plan-only "$@" >/dev/null 2>&1 </dev/null; } 2>&1
}
"$tfrunner" --repo-url "$scratch/src" --working-dir "$scratch/ws" --show-folders >/dev/null 2>&1
one="$(user_cpu --jobs 1)"
four="$(user_cpu --jobs 4)"
printf '%d-folder chain, plan-only: user CPU --jobs 1 %.2f s, --jobs 4 %.2f s, ratio %.2f\n' \
    "$count" "$one" "$four" "$(echo "$four / $one" | bc -l)"
