#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints each against its reference from the same run.
#   bench/run.sh [BUILD_DIR]        TFRUNNER_BENCH_MIB=64 bench/run.sh   (smaller plan output)
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$source_dir/build-bench}"

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTFRUNNER_BUILD_BENCH=ON -DTFRUNNER_BUILD_TESTS=OFF >/dev/null
ninja -C "$build_dir" >/dev/null

echo "== workspace_bench"
"$build_dir/bench/workspace_bench"

echo "== env_file_bench"
"$build_dir/bench/env_file_bench"

echo "== plan_output_bench"
json="$build_dir/plan_output_bench.json"
"$build_dir/bench/plan_output_bench" --benchmark_out="$json" --benchmark_out_format=json >/dev/null
jq -r '
  (.benchmarks | map({(.name): .}) | add) as $b
  | $b["BM_CatToDevNull/min_time:2.000/real_time"] as $cat
  | $b["BM_CatThroughCat/min_time:2.000/real_time"] as $catcat
  | $b["BM_SpoolAndReadBack/min_time:2.000/real_time"] as $spool
  | $b["BM_PlanStep/min_time:2.000/real_time"] as $plan
  | "plan of \($plan.output_MiB) MiB through the plan step: \($plan.real_time | . * 10 | round / 10) ms,"
      + " cat into /dev/null: \($cat.real_time | . * 10 | round / 10) ms,"
      + " cat | cat into /dev/null: \($catcat.real_time | . * 10 | round / 10) ms,"
      + " cat > spool; cat spool: \($spool.real_time | . * 10 | round / 10) ms",
    "time ratio plan / spool:        \($plan.real_time / $spool.real_time | . * 100 | round / 100) (goal at most 1.1)",
    "time ratio plan / cat:          \($plan.real_time / $cat.real_time | . * 100 | round / 100)",
    "time ratio plan / (cat | cat):  \($plan.real_time / $catcat.real_time | . * 100 | round / 100)",
    "peak RSS \($plan.peak_rss_MiB | round) MiB / output \($plan.output_MiB) MiB: \($plan.peak_rss_per_output | . * 100 | round / 100)"
' "$json"

echo "== plan_spool_bench (the whole plan-only run)"
"$source_dir/bench/plan_spool_bench.sh" "$build_dir/tfrunner"

echo "== jobs_bench"
"$source_dir/bench/jobs_bench.sh" "$build_dir/tfrunner"

echo "== jobs_real_bench (real terraform, plugin cache, vs xargs -P8)"
"$source_dir/bench/jobs_real_bench.sh" "$build_dir/tfrunner"

echo "== dag_bench (0.5 s plans, vs the critical path)"
"$source_dir/bench/dag_bench.sh" "$build_dir/tfrunner"

echo "== show_folders_bench (vs git pull --ff-only && find)"
"$source_dir/bench/show_folders_bench.sh" "$build_dir/tfrunner"

echo "== fixed_cost_bench (a run's own cost per folder)"
"$source_dir/bench/fixed_cost_bench.sh" "$build_dir/tfrunner"

echo "== stacks_bench"
"$source_dir/bench/stacks_bench.sh" "$build_dir/tfrunner"

echo "== environments_bench"
"$source_dir/bench/environments_bench.sh" "$build_dir/tfrunner"

echo "== chain_bench"
"$source_dir/bench/chain_bench.sh" "$build_dir/tfrunner"

echo "== changed_bench"
"$source_dir/bench/changed_bench.sh" "$build_dir/tfrunner"

echo "== plan_json_bench (a plan's JSON of 200 MiB against jq)"
"$source_dir/bench/plan_json_bench.sh" "$build_dir"

echo "== review_bench (--plan-only --review against --plan-only, real terraform)"
"$source_dir/bench/review_bench.sh" "$build_dir/tfrunner"

echo "== pipeline_bench (simulated makespans)"
"$source_dir/bench/pipeline_bench.sh" "$build_dir/tfrunner"

echo "== reviewed_apply_bench (--apply --review against --apply --auto-approve and --confirm, real terraform)"
"$source_dir/bench/reviewed_apply_bench.sh" "$build_dir/tfrunner"
