#!/usr/bin/env bash
# Eight folders whose apply takes 2 s and whose two inits take 0.5 s each (the fake terraform),
# run with --jobs 1, and with --jobs 8 both with a shared plugin cache (the folders use only
# Terraform's own provider, so their inits only read it and run side by side) and without one,
# by the same program in the same run; prints the times and the ratios to --jobs 1.
#   bench/jobs_bench.sh [TFRUNNER]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-jobs-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# The cache exists: tfrunner, as Terraform, uses a plugin cache only when it is there.
mkdir -p "$scratch/src" "$scratch/bin" "$scratch/rec" "$scratch/cache"
for i in $(seq 0 7); do
    mkdir -p "$scratch/src/f$i"
    echo 'resource "terraform_data" "x" {}' >"$scratch/src/f$i/main.tf"
done
git -C "$scratch/src" init -q -b main
git -C "$scratch/src" add -A
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qm bench
printf '%s\n' '#!/usr/bin/env bash' '[ "$1" = init ] && sleep 0.5' \
    "exec '$source_dir/tests/fixtures/bin/terraform' \"\$@\"" >"$scratch/bin/terraform"
chmod 755 "$scratch/bin/terraform"
unset TF_PLUGIN_CACHE_DIR TF_CLI_CONFIG_FILE
export PATH="$scratch/bin:$PATH" FAKE_TF_SLEEP=2 FAKE_TF_SLEEP_ARGS="apply -parallelism=10 -auto-approve"
export HOSTRIG_PATH="$source_dir/tests/fixtures/bin/hostrig" FAKE_HOSTRIG_DIR="$scratch/rec"

run() {
    local start end
    start=$(date +%s.%N)
    "$tfrunner" --repo-url "$scratch/src" --working-dir "$scratch/ws" --select 'f*' \
        --jobs "$1" --apply --auto-approve >/dev/null 2>&1 </dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
run 1 >/dev/null  # the clone
sequential="$(run 1)"
cached="$(TF_PLUGIN_CACHE_DIR="$scratch/cache" run 8)"
concurrent="$(run 8)"
printf 'eight 2 s applies: --jobs 1 %.2f s; --jobs 8 with a plugin cache (inits only read it) %.2f s, ratio %.2f; without one %.2f s, ratio %.2f\n' \
    "$sequential" "$cached" "$(echo "$cached / $sequential" | bc -l)" \
    "$concurrent" "$(echo "$concurrent / $sequential" | bc -l)"
