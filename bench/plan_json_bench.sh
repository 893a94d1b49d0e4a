#!/usr/bin/env bash
# A plan's JSON of about 200 MiB (100,000 resource changes) read into its change set, digest,
# fingerprints and GitLab report (plan_json_bench read), against jq computing GitLab's three
# counts over the same file; each the best of three, with the peak resident memory of each.
# Goals: at most a quarter of jq's time, and below 16 MiB.
# The plan mixes actions as plans do (a few deletes and replaces); TFRUNNER_BENCH_MIX=heavy
# makes a fifth of them deletes and a fifth replaces, each of which the digest keeps.
#   bench/plan_json_bench.sh BENCH_BUILD_DIR        TFRUNNER_BENCH_CHANGES=20000 for a smaller plan
set -euo pipefail
build_dir="$1"
bench="$build_dir/bench/plan_json_bench"
changes="${TFRUNNER_BENCH_CHANGES:-100000}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-plan-json-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
plan="$scratch/plan.json"
"$bench" generate "$plan" "$changes" "${TFRUNNER_BENCH_MIX:-usual}"

jq_counts() {
    jq -c '[.resource_changes[].change.actions] |
        {create: map(select(index("create"))) | length,
         update: map(select(. == ["update"])) | length,
         delete: map(select(index("delete"))) | length}' "$plan"
}
ours="$("$bench" read "$plan")"
theirs="$(jq_counts)"
[ "$ours" = "$theirs" ] || { echo "counts differ: ours $ours, jq $theirs" >&2; exit 1; }

# "seconds max_rss_kib" of one run, from GNU time.
measure() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1; }
best() { for _ in 1 2 3; do measure "$@"; done | sort -g | head -n 1; }
read -r our_s our_kib <<<"$(best "$bench" read "$plan")"
read -r jq_s jq_kib <<<"$(best jq -c '[.resource_changes[].change.actions] |
    {create: map(select(index("create"))) | length, update: map(select(. == ["update"])) | length,
     delete: map(select(index("delete"))) | length}' "$plan")"
size_mib=$(( $(stat -c %s "$plan") >> 20 ))
printf 'plan JSON of %d MiB (%d changes): read, digest and fingerprints %.2f s, %d MiB peak; jq counts %.2f s, %d MiB peak\n' \
    "$size_mib" "$changes" "$our_s" "$((our_kib >> 10))" "$jq_s" "$((jq_kib >> 10))"
printf 'time ratio ours / jq: %.3f (goal at most 0.25); peak RSS %d MiB (goal below 16)\n' \
    "$(echo "$our_s / $jq_s" | bc -l)" "$((our_kib >> 10))"
