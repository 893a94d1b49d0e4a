#!/usr/bin/env bats
# Folders side by side (--jobs) without a terminal, with real terraform: whole blocks, the DNS
# tool one at a time, the failure rules, the run summary, the JSON report, and a signal from
# another process with a locking remote state backend.

load ../lib/helpers

setup() {
    common_setup
    skip_without_terraform
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH" FAKE_HOSTRIG_SLEEP=0.5
}

teardown() {
    stop_state_server
    common_teardown
}

@test "four folders at --jobs 4: applies side by side, each block whole, DNS one at a time, summary and report" {
    make_jobs_repo 4 3
    bound_runs 300
    run_tfrunner "${ARGS[@]}" --select 'f*' --jobs 4 --apply --auto-approve --json-report "$SCRATCH/report.json"
    assert_status 0
    # Every apply's work saw all four under way.
    [ "$(ls "$SCRATCH/met" | wc -l)" = 4 ]
    [ ! -e "$SCRATCH/overlap" ]
    [ "$(wc -l <"$SCRATCH/calls")" = 4 ]
    # Each block is contiguous: from its "Selected folder" to its "Adding entries into DNS" no
    # other folder's line comes between, and one start and end line frame each.
    blocks="$(grep -E '^INFO - (Selected folder|Folder path|Running terraform|Adding entries)' <<<"$err" |
        sed -E 's/^INFO - Selected folder: (f[0-9])$/\1/; s/^INFO - Folder path: .*\/(f[0-9])$/\1/; s/^INFO - .*/-/' | uniq | tr -d '\n')"
    [[ "$blocks" =~ ^(f[0-3]-){4}$ ]] || { echo "interleaved: $blocks" >&2; echo "$err" >&2; false; }
    [ "$(grep -c '^INFO - Folder f[0-3] started$' <<<"$err")" = 4 ]
    [ "$(grep -c '^INFO - Folder f[0-3] finished: succeeded$' <<<"$err")" = 4 ]
    grep -q '^FOLDER  ACTION  RESULT     DURATION  CHANGES$' <<<"$out"
    [ "$(grep -cE '^f[0-3]  +apply +succeeded +[0-9.]+s +\+1 ~0 -0$' <<<"$out")" = 4 ]
    [ "$(tail -n 1 <<<"$err")" = "INFO - Terraform flow completed successfully" ]
    [ "$(jq -r '.result, .action, (.folders | length)' "$SCRATCH/report.json")" = $'succeeded\napply\n4' ]
    [ "$(jq -r '[.folders[] | .result, .changes.add, .changes.change, .changes.destroy, .dns_exit_status] | unique | join(",")' "$SCRATCH/report.json")" = "0,1,succeeded" ]
}

@test "a preparation failure at --jobs 2 starts no new folder; the one under way finishes" {
    make_jobs_repo 4 0
    run_tfrunner "${ARGS[@]}" --folder-indexes 99  # the clone
    echo 'resource "broken" {' >>"$SCRATCH/ws/jobs/f0/main.tf"
    git -C "$SCRATCH/ws/jobs" commit -qam broken
    bound_runs 300
    run_tfrunner "${ARGS[@]}" --select 'f*' --jobs 2 --plan-only
    assert_status 1
    assert_log_line "INFO - Folder f0 finished: failed at validate"
    refute_log_line "INFO - Selected folder: f2"
    refute_log_line "INFO - Selected folder: f3"
    grep -qE '^f0  +plan_only +failed at validate ' <<<"$out"
    grep -qE '^f2  +plan_only +not run +- +-$' <<<"$out"
    grep -qE '^f3  +plan_only +not run +- +-$' <<<"$out"
    [ "$(tail -n 1 <<<"$err")" = "ERROR - Terraform flow failed" ]
}

@test "SIGINT from another process at --jobs 3 during applies: passed on, all waited for, locks released, report cancelled" {
    start_state_server
    make_jobs_repo 3 60 "$STATE_PORT"
    "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs 3 --apply --auto-approve \
        --json-report "$SCRATCH/report.json" >"$SCRATCH/.stdout" 2>"$SCRATCH/.stderr" </dev/null &
    pid=$!
    for i in 0 1 2; do wait_for_file "$SCRATCH/met/f$i" 300; done
    ls "$SCRATCH/state/"*_lock >/dev/null  # the applies hold their locks
    kill -INT "$pid"
    set +e; wait "$pid"; status=$?; set -e
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
    assert_status 1
    [ "$(tail -n 1 <<<"$err")" = "INFO - Operation cancelled by user" ]
    [ "$(grep -c '^INFO - Running terraform apply\.\.\.$' <<<"$err")" = 3 ]
    # Each Terraform stopped gracefully (one interrupt) and let go of its lock; nothing is left.
    ! ls "$SCRATCH/state/"*_lock 2>/dev/null || false
    for child in $(pgrep -x terraform); do
        [[ "$(readlink "/proc/$child/cwd")" != "$SCRATCH"* ]] || { echo "terraform $child left behind" >&2; false; }
    done
    ! pgrep -f "$SCRATCH/marks" || false
    [ "$(jq -r '.result, ([.folders[].result] | join(","))' "$SCRATCH/report.json")" = $'cancelled\ncancelled,cancelled,cancelled' ]
    grep -qE '^f0  +apply +cancelled ' "$SCRATCH/.stdout"
}
