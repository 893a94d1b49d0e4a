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
    # The folder running beside the broken one holds its apply until the failure is logged, so
    # the failure surely comes while it is under way.
    for i in 0 1 2 3; do
        mkdir -p "$SCRATCH/src/f$i"
        printf 'resource "terraform_data" "work" {\n  provisioner "local-exec" {\n    command = "for i in $(seq 600); do grep -q \x27finished: failed at validate\x27 %s/.stderr && exit 0; sleep 0.1; done; exit 1"\n  }\n}\n' \
            "$SCRATCH" >"$SCRATCH/src/f$i/main.tf"
    done
    REMOTE="$(make_repo "$SCRATCH/src" jobs)"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws")
    run_tfrunner "${ARGS[@]}" --show-folders  # the clone, and the order the folders come in
    order=($(cut -f 2 <<<"$out"))
    [ "${#order[@]}" = 4 ]
    echo 'resource "broken" {' >>"$SCRATCH/work-jobs/${order[0]}/main.tf"
    git -C "$SCRATCH/work-jobs" commit -qam broken
    git -C "$SCRATCH/work-jobs" push -q "$REMOTE" main  # a commit only the clone held fails the pull
    bound_runs 300
    run_tfrunner "${ARGS[@]}" --select 'f*' --jobs 2 --apply --auto-approve
    assert_status 1
    assert_log_line "INFO - Folder ${order[0]} finished: failed at validate"
    assert_log_line "INFO - Folder ${order[1]} finished: succeeded"
    refute_log_line "INFO - Selected folder: ${order[2]}"
    refute_log_line "INFO - Selected folder: ${order[3]}"
    grep -qE "^${order[0]}  +apply +failed at validate " <<<"$out"
    grep -qE "^${order[1]}  +apply +succeeded " <<<"$out"
    grep -qE "^${order[2]}  +apply +not run +- +-$" <<<"$out"
    grep -qE "^${order[3]}  +apply +not run +- +-$" <<<"$out"
    [ "$(tail -n 1 <<<"$err")" = "ERROR - Terraform flow failed" ]
}

@test "SIGINT from another process at --jobs 3 during applies: passed on, all waited for, locks released, report cancelled" {
    start_state_server
    make_jobs_repo 3 60 "$STATE_PORT"
    # A background job of a shell without job control starts with SIGINT ignored, and an
    # ignored SIGINT stays ignored: let it in, as a job runner's shell would.
    env --default-signal=INT "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs 3 --apply --auto-approve \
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
