#!/usr/bin/env bash
# --show-folders on 4,000 folders (main.tf with a local backend, variables.tf,
# terraform.tfvars: the sync with nothing to pull, discovery, every folder's dependencies read,
# the listing written), against what the operator would type to see the same files:
# `git pull --ff-only && find . -name '*.tf' -o -name '*.tfvars'` in a clone of its own.
# Median of interleaved pairs, the ratio each pair's.
#   bench/show_folders_bench.sh [TFRUNNER] [PAIRS] [FOLDERS]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
pairs="${2:-9}"
count="${3:-4000}"
source "$source_dir/bench/pairs.bash"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-show-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch/src" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for f in range(count):
    d = os.path.join(root, f"team{f // 100:02d}", f"stack{f % 100:02d}")
    os.makedirs(d)
    with open(os.path.join(d, "main.tf"), "w") as out:
        out.write('terraform {\n  backend "local" {\n    path = "state/terraform.tfstate"\n  }\n}\n\n'
                  'resource "terraform_data" "x" {\n  input = var.name\n}\n')
    with open(os.path.join(d, "variables.tf"), "w") as out:
        out.write('variable "name" {\n  type = string\n}\n')
    with open(os.path.join(d, "terraform.tfvars"), "w") as out:
        out.write(f'name = "f{f}"\n')
PY
git -C "$scratch/src" init -q -b main
git -C "$scratch/src" add -A
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qm bench
git clone -q "$scratch/src" "$scratch/ref"

ours() { "$tfrunner" --repo-url "$scratch/src" --working-dir "$scratch/ws" --show-folders; }
theirs() {
    (cd "$scratch/ref" && git pull -q --ff-only && find . -name '*.tf' -o -name '*.tfvars')
}
ours >/dev/null 2>&1 </dev/null  # the clone
listed="$(ours 2>/dev/null </dev/null | wc -l)"
[ "$listed" = "$count" ] || { echo "listed $listed folders, not $count" >&2; exit 1; }
paired_ratio "$pairs" ours theirs
printf -- '--show-folders on %d folders: %.3f s, git pull --ff-only && find %.3f s, ratio %.2f (goal at most 1.3)\n' \
    "$count" "$PAIR_A" "$PAIR_B" "$PAIR_RATIO"
