#!/usr/bin/env bash
# --show-folders on 2,000 folders whose remote-state reads resolve through a shared .tfvars
# (each folder reads the two folders before it through var.tf_state_bucket and
# terraform.workspace, its gcs backend completed by a .tfbackend), against the same 2,000
# folders without reads, by the same program in the same run. Prints the best of three for
# each and their ratio (goal: 1.5 or less).
#   bench/environments_bench.sh [TFRUNNER]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-environments-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch" <<'PY'
import os, sys
scratch = sys.argv[1]
folders = 2000
for reads in (True, False):
    root = os.path.join(scratch, "reads" if reads else "plain")
    os.makedirs(os.path.join(root, "configuration", "partials"))
    with open(os.path.join(root, "configuration", "partials", "dev.tfbackend"), "w") as out:
        out.write('bucket = "acme-tf-dev"\n')
    os.makedirs(os.path.join(root, "configuration", "environments"))
    with open(os.path.join(root, "configuration", "environments", "dev.tfvars"), "w") as out:
        out.write('tf_state_bucket = "acme-tf-dev"\nproject = "acme-dev"\n')
    for f in range(folders):
        d = os.path.join(root, "stacks", f"s{f:04d}")
        os.makedirs(d)
        with open(os.path.join(d, "main.tf"), "w") as out:
            out.write(f'terraform {{\n  backend "gcs" {{\n    prefix = "terraform/s{f:04d}"\n  }}\n}}\n\n')
            out.write('variable "tf_state_bucket" {}\nvariable "project" {}\n\n')
            out.write('resource "terraform_data" "x" {\n  input = var.project\n}\n\n')
            if reads:
                for back in (1, 2):
                    if f - back < 0:
                        continue
                    out.write(f'data "terraform_remote_state" "s{f - back:04d}" {{\n'
                              '  backend   = "gcs"\n  workspace = terraform.workspace\n'
                              f'  config = {{\n    bucket = var.tf_state_bucket\n'
                              f'    prefix = "terraform/s{f - back:04d}/"\n  }}\n}}\n\n')
PY
for kind in reads plain; do
    git -C "$scratch/$kind" init -q -b main
    git -C "$scratch/$kind" add -A
    git -C "$scratch/$kind" -c user.email=bench@example.com -c user.name=bench commit -qm bench
done

export TF_WORKSPACE=dev
# run KIND: seconds the listing took; fails unless it listed every folder.
run() {
    local kind="$1" start end
    local args=(--repo-url "$scratch/$kind" --working-dir "$scratch/ws-$kind" --show-folders
        --backend-config configuration/partials/dev.tfbackend
        --tfvars configuration/environments/dev.tfvars)
    start=$(date +%s.%N)
    "$tfrunner" "${args[@]}" >"$scratch/out" 2>"$scratch/err" </dev/null
    end=$(date +%s.%N)
    [ "$(grep -c $'^[0-9]*\tstacks/' "$scratch/out")" -eq 2000 ] ||
        { echo "$kind: listed $(wc -l <"$scratch/out") lines" >&2; exit 1; }
    if [ "$kind" = reads ]; then
        # The last folder needs the two before it, and nothing was left unresolved.
        grep -q $'\tstacks/s1999\t[^\t]*\tstacks/s1997,stacks/s1998\t1999$' "$scratch/out" ||
            { echo "reads: edges not found" >&2; exit 1; }
        ! grep -q 'not inferred' "$scratch/err" || { echo "reads: unresolved" >&2; exit 1; }
    fi
    echo "$end - $start" | bc -l
}
run reads >/dev/null  # the clones
run plain >/dev/null
best() { sort -g | head -n 1; }
reads_times=() plain_times=()
for _ in 1 2 3; do
    reads_times+=("$(run reads)")
    plain_times+=("$(run plain)")
done
reads_best="$(printf '%s\n' "${reads_times[@]}" | best)"
plain_best="$(printf '%s\n' "${plain_times[@]}" | best)"
printf "2000 folders, --show-folders: with reads through tfvars %.2f s, without reads %.2f s, ratio %.2f\n" \
    "$reads_best" "$plain_best" "$(echo "$reads_best / $plain_best" | bc -l)"
