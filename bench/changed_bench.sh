#!/usr/bin/env bash
# --changed on a large repository against --select '*' on the same repository, by the same
# program in the same run: 4000 folders and 400 modules with 390,000 module calls between
# them (each folder calls 95 modules, each module up to 25 deeper ones). One folder's own file
# changed; both runs pull and list the folders (--show-folders), --changed also reads every
# module call. Prints the best of three for each and their ratio.
#   bench/changed_bench.sh [TFRUNNER]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-changed-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch/src" <<'PY'
import os, sys
root = sys.argv[1]
folders, modules, per_folder, per_module = 4000, 400, 95, 25
calls = 0
def call(out, name, source):
    out.write(f'module "{name}" {{\n  source = "{source}"\n  name   = "{name}"\n}}\n\n')
for m in range(modules):
    d = os.path.join(root, "modules", f"m{m:03d}")
    os.makedirs(d)
    with open(os.path.join(d, "main.tf"), "w") as out:
        out.write('variable "name" {\n  type = string\n}\n\n')
        for n in range(m + 1, min(m + 1 + per_module, modules)):
            call(out, f"m{n:03d}", f"../m{n:03d}")
            calls += 1
for f in range(folders):
    d = os.path.join(root, f"f{f:04d}")
    os.makedirs(d)
    with open(os.path.join(d, "main.tf"), "w") as out:
        for j in range(per_folder):
            m = (f + j * 4) % modules
            call(out, f"m{j}", f"../modules/m{m:03d}")
            calls += 1
print(f"{folders} folders, {modules} modules, {calls} module calls", file=sys.stderr)
PY
git -C "$scratch/src" init -q -b main
git -C "$scratch/src" add -A
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qm bench

args=(--repo-url "$scratch/src" --working-dir "$scratch/ws" --show-folders)
"$tfrunner" "${args[@]}" --select f0000 >/dev/null 2>&1 </dev/null  # the clone
"$tfrunner" "${args[@]}" --changed >/dev/null 2>&1 </dev/null      # --changed's base
echo '# changed' >>"$scratch/src/f0000/main.tf"
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qam change

# run ARGS...: seconds the run took; fails unless it listed what it should.
run() {
    local start end
    start=$(date +%s.%N)
    "$tfrunner" "${args[@]}" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
best() { sort -g | head -n 1; }
select_times=() changed_times=()
for _ in 1 2 3; do
    select_times+=("$(run --select '*')")
    [ "$(wc -l <"$scratch/out")" -eq 4000 ] || { echo "--select '*' listed $(wc -l <"$scratch/out") folders" >&2; exit 1; }
    changed_times+=("$(run --changed)")
    [ "$(cut -f2 "$scratch/out")" = f0000 ] || { echo "--changed listed: $(head -3 "$scratch/out")" >&2; exit 1; }
done
select_best="$(printf '%s\n' "${select_times[@]}" | best)"
changed_best="$(printf '%s\n' "${changed_times[@]}" | best)"
printf "4000 folders, 390k module calls: --changed %.2f s, --select '*' %.2f s, ratio %.2f\n" \
    "$changed_best" "$select_best" "$(echo "$changed_best / $select_best" | bc -l)"
