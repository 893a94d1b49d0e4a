#!/usr/bin/env bash
# 64 folders planned with the real terraform at --jobs 8: --plan-only --review (each plan
# saved, read back through terraform show -json, fingerprinted, one digest) against
# --plan-only, by the same program in the same run; each the best of three. Goal: at most 1.2.
# With folders this small every Terraform process costs about the same (some 40 ms), so the
# fifth one (show -json) and plan -out's writing of the plan file are most of the difference.
#   bench/review_bench.sh [TFRUNNER]        TFRUNNER_BENCH_FOLDERS=16 for fewer folders
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
folders="${TFRUNNER_BENCH_FOLDERS:-64}"
command -v terraform >/dev/null || { echo "review_bench: terraform is not installed" >&2; exit 1; }
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-review-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/src"
for i in $(seq 1 "$folders"); do
    mkdir -p "$scratch/src/f$i"
    printf 'resource "terraform_data" "a" { input = "%s" }\nresource "terraform_data" "b" {}\noutput "o" { value = terraform_data.a.output }\n' \
        "$i" >"$scratch/src/f$i/main.tf"
done
git -C "$scratch/src" init -q -b main
git -C "$scratch/src" add -A
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qm bench
export TF_IN_AUTOMATION=1 CHECKPOINT_DISABLE=1
unset TFRUNNER_DIGEST_KEY

run() {
    "$tfrunner" --repo-url "$scratch/src" --working-dir "$scratch/ws" --select 'f*' --jobs 8 \
        --plan-only "$@" >/dev/null 2>&1 </dev/null
}
seconds() { local s e; s=$(date +%s.%N); "$@"; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
best() { for _ in 1 2 3; do seconds "$@"; done | sort -g | head -n 1; }
run  # the clone and every folder's init, once
plain="$(best run)"
reviewed="$(best run --review)"
printf '%d folders at --jobs 8: --plan-only %.2f s, --plan-only --review %.2f s, ratio %.2f (goal at most 1.2)\n' \
    "$folders" "$plain" "$reviewed" "$(echo "$reviewed / $plain" | bc -l)"
