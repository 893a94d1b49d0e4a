#!/usr/bin/env bash
# A plan-only run of 16 and of 64 folders at --jobs 8 with the real Terraform and a plugin
# cache set as the README advises (TF_PLUGIN_CACHE_DIR, the directory there), against xargs -P8
# running the same four Terraform commands in each folder (version, init -backend=false,
# init, plan); median of interleaved pairs, the ratio each pair's. The folders use Terraform's
# own provider, so nothing is downloaded and every init only reads the cache.
#   bench/jobs_real_bench.sh [TFRUNNER] [PAIRS]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
pairs="${2:-5}"
source "$source_dir/bench/pairs.bash"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-jobs-real-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
unset TF_CLI_CONFIG_FILE
export TF_PLUGIN_CACHE_DIR="$scratch/cache" TF_IN_AUTOMATION=1 CHECKPOINT_DISABLE=1
export HOME="$scratch/home"
mkdir -p "$TF_PLUGIN_CACHE_DIR" "$HOME"

# Each folder's four commands, as tfrunner runs them (their output unread).
cat >"$scratch/four.sh" <<'FOUR'
#!/bin/sh
cd "$1" && terraform --version >/dev/null && terraform init -backend=false -input=false >/dev/null &&
    terraform init -input=false >/dev/null && terraform plan -input=false >/dev/null
FOUR
chmod 755 "$scratch/four.sh"

for count in 16 64; do
    src="$scratch/src$count" ref="$scratch/ref$count"
    mkdir -p "$src" "$ref"
    for ((i = 0; i < count; i++)); do
        mkdir "$src/f$i" "$ref/f$i"
        echo 'resource "terraform_data" "x" {}' | tee "$src/f$i/main.tf" >"$ref/f$i/main.tf"
    done
    git -C "$src" init -q -b main
    git -C "$src" add -A
    git -C "$src" -c user.email=bench@example.com -c user.name=bench commit -qm bench
    ours() {
        "$tfrunner" --repo-url "$src" --working-dir "$scratch/ws$count" --select 'f*' \
            --jobs 8 --plan-only
    }
    theirs() {
        printf '%s\n' "$ref"/f* | xargs -P8 -n1 "$scratch/four.sh"
    }
    ours >/dev/null 2>&1 </dev/null || { echo "the run failed" >&2; exit 1; }  # the clone
    theirs
    paired_ratio "$pairs" ours theirs
    printf '%d folders, plan-only, real terraform, plugin cache: --jobs 8 %.2f s, xargs -P8 %.2f s, ratio %.2f (goal at most 1.15)\n' \
        "$count" "$PAIR_A" "$PAIR_B" "$PAIR_RATIO"
done
