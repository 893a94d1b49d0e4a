#!/usr/bin/env bash
# The makespan of a generated GitLab pipeline against a pipeline of waves and against the
# critical path, on the eight folders of bench/stacks_bench.sh (waves of 1, 4 and 3) with
# uneven apply times. Two graphs over the same folders and waves: "full", where each folder
# needs every folder of the wave before it (the stacks benchmark's graph), and "sparse",
# where each needs one or two of them (apps that need the network, not every other app).
# The generated DAG is simulated as the engine schedules needs (a job starts when the jobs it
# needs have ended), with unlimited runners and with 2; waves as one stage per wave (each
# starts when the slowest folder of the one before has ended); the critical path is the
# longest chain of the --show-folders prerequisites. All from the same tfrunner in one run.
#   bench/pipeline_bench.sh [TFRUNNER]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-pipeline-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# Seconds each folder's apply takes.
durations='{"w0a": 2, "w1a": 1, "w1b": 5, "w1c": 2, "w1d": 3, "w2a": 4, "w2b": 1, "w2c": 2}'

make_graph() {
    local name="$1" folder needs
    shift
    for folder in w0a w1a w1b w1c w1d w2a w2b w2c; do
        mkdir -p "$scratch/$name/$folder"
        echo 'resource "terraform_data" "x" {}' >"$scratch/$name/$folder/main.tf"
    done
    for needs in "$@"; do
        folder="${needs%%:*}"
        tr ',' '\n' <<<"${needs#*:}" >"$scratch/$name/$folder/.tfrunner-after"
    done
    git -C "$scratch/$name" init -q -b main
    git -C "$scratch/$name" add -A
    git -C "$scratch/$name" -c user.email=bench@example.com -c user.name=bench commit -qm bench
}
make_graph full w1a:w0a w1b:w0a w1c:w0a w1d:w0a \
    w2a:w1a,w1b,w1c,w1d w2b:w1a,w1b,w1c,w1d w2c:w1a,w1b,w1c,w1d
make_graph sparse w1a:w0a w1b:w0a w1c:w0a w1d:w0a w2a:w1a w2b:w1b w2c:w1c,w1d

for graph in full sparse; do
    args=(--repo-url "$scratch/$graph" --working-dir "$scratch/ws-$graph")
    "$tfrunner" "${args[@]}" --show-folders </dev/null 2>/dev/null >"$scratch/$graph.tsv"
    "$tfrunner" "${args[@]}" --pipeline gitlab --apply --auto-approve </dev/null 2>/dev/null \
        >"$scratch/$graph.yml"
    python3 - "$graph" "$scratch/$graph.tsv" "$scratch/$graph.yml" "$durations" <<'PY'
import json, shlex, sys
import yaml

graph, tsv, pipeline, durations = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
prerequisites, wave = {}, {}
for line in open(tsv).read().splitlines():
    _, name, _, needs, level = line.split("\t")
    prerequisites[name] = [need for need in needs.split(",") if need]
    wave[name] = int(level)

def critical(name, memo={}):
    if name not in memo:
        memo[name] = durations[name] + max((critical(need) for need in prerequisites[name]), default=0)
    return memo[name]

critical_path = max(critical(name) for name in prerequisites)
waves = sum(max(durations[name] for name in wave if wave[name] == level)
            for level in set(wave.values()))

jobs = yaml.safe_load(open(pipeline))
folder_of = {job: shlex.split(body["script"][0])[2] for job, body in jobs.items()}

def dag_makespan(runners):
    """List scheduling in the pipeline's order: a job starts on a free runner once its needs end."""
    ended, running, clock = {}, [], 0.0
    waiting = list(jobs)
    while waiting or running:
        for job in list(waiting):
            if len(running) >= runners:
                break
            if all(need in ended for need in jobs[job]["needs"]):
                waiting.remove(job)
                running.append((clock + durations[folder_of[job]], job))
        running.sort()
        clock, job = running.pop(0)
        ended[job] = clock
    return clock

unlimited, two = dag_makespan(len(jobs)), dag_makespan(2)
print(f"{graph:6s}: critical path {critical_path} s; generated DAG {unlimited:g} s "
      f"({unlimited / critical_path:.2f}x), on 2 runners {two:g} s ({two / critical_path:.2f}x); "
      f"waves {waves} s ({waves / critical_path:.2f}x)")
PY
done
