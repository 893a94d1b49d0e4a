#!/usr/bin/env bats
# A stopped Terraform is waited for, not killed; a Terraform that the third interrupt kills is
# named, folder by folder, with what to do about its lock. Real terraform, the http backend
# with locking.

load ../lib/helpers

setup() {
    common_setup
    skip_without_terraform
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    start_state_server
}

teardown() {
    rm -f "$SCRATCH/state/hold_posts"
    stop_state_server
    common_teardown
}

@test "SIGSTOP of the apply, then SIGCONT: the apply completes, the lock is released, the state is updated" {
    export TFRUNNER_HEARTBEAT_SECONDS=1
    make_jobs_repo 1 60 "$STATE_PORT"
    # The provisioner notes its Terraform (its parent) before it works.
    sed -i "s|      touch $SCRATCH/marks/f0|      echo \$PPID > $SCRATCH/terraform_pid; touch $SCRATCH/marks/f0|" "$SCRATCH/src/f0/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src" stopped)"
    "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select f0 --apply --auto-approve \
        --json-report "$SCRATCH/report.json" >"$SCRATCH/.stdout" 2>"$SCRATCH/.stderr" </dev/null &
    pid=$!
    wait_for_file "$SCRATCH/met/f0" 120
    tf="$(cat "$SCRATCH/terraform_pid")"
    kill -STOP "$tf"
    # Told at once, and again while it stays stopped (every second here).
    wait_for_text "$SCRATCH/.stderr" "WARNING - Folder f0: apply: Terraform is still stopped, for" 60
    touch "$SCRATCH/release"
    kill -CONT "$tf"
    status=0
    wait "$pid" || status=$?
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
    assert_status 0
    assert_log_line "WARNING - Folder f0: apply: Terraform was stopped (Stopped (signal)); waiting for it to be continued (SIGCONT), its state lock held meanwhile; Ctrl-C continues it and stops it gracefully"
    assert_log_line "INFO - Folder f0: apply: Terraform was continued and goes on"
    [ "$(tail -n 1 "$SCRATCH/state/requests")" = "UNLOCK /f0/lock" ]
    [ ! -e "$SCRATCH/state/f0_lock" ]
    [ "$(jq -r '.resources[0].instances[0].attributes.input.value' "$SCRATCH/state/f0_state")" = f0 ]
    [ "$(jq -r '.folders[0].result' "$SCRATCH/report.json")" = succeeded ]
}

# kill_three_times COUNT JOBS: the applies of COUNT folders hold their POSTs of the state at
# a backend slow to save; then three interrupts, of three kinds so that none merges into
# another, from another process.
kill_three_times() {
    local count="$1" jobs="$2" i
    make_jobs_repo "$count" 1 "$STATE_PORT"
    touch "$SCRATCH/state/hold_posts"
    local selection=(--select 'f*')
    [ "$count" -gt 1 ] || selection=(--select f0)
    # SIGINT as a terminal would leave it (a shell's background job starts with it ignored).
    env --default-signal=INT "$TFRUNNER" "${ARGS[@]}" "${selection[@]}" --jobs "$jobs" --apply --auto-approve \
        --json-report "$SCRATCH/report.json" >"$SCRATCH/.stdout" 2>"$SCRATCH/.stderr" </dev/null &
    pid=$!
    for ((i = 0; i < count; i++)); do wait_for_text "$SCRATCH/state/requests" "POST /f$i/state" 180; done
    kill -INT "$pid"
    kill -TERM "$pid"
    kill -HUP "$pid"
    status=0
    wait "$pid" || status=$?
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
    out="$(cat "$SCRATCH/.stdout")"
}

@test "the third interrupt against a slow http backend at --jobs 1 and --jobs 4: killed per folder, with the force-unlock advice" {
    for run in "1 1" "4 4"; do
        read -r count jobs <<<"$run"
        # Each round from scratch: its own repository, working directory and backend.
        stop_state_server
        rm -rf "$SCRATCH/src" "$SCRATCH/ws" "$SCRATCH/remotes" "$SCRATCH/work-jobs" "$SCRATCH/marks" \
            "$SCRATCH/met" "$SCRATCH/state"
        start_state_server
        kill_three_times "$count" "$jobs"
        rm -f "$SCRATCH/state/hold_posts"
        assert_status 1
        # Each interrupt was answered at once, once for the run.
        [ "$(grep -c "^INFO - Stopping: waiting for Terraform to finish its current operation and release its lock (a third Ctrl-C kills it)$" <<<"$err")" = 1 ]
        [ "$(grep -c "^INFO - Second interrupt heard: still waiting for Terraform to release its lock; one more kills it$" <<<"$err")" = 1 ]
        for ((i = 0; i < count; i++)); do
            assert_log_line "ERROR - Terraform was killed in f$i during apply: its state may be partly written and its lock may still be held"
            assert_log_line "WARNING - The state of $SCRATCH/ws/jobs/f$i (http backend) may still be locked. The next plan there names the lock's ID in its \"Error acquiring the state lock\"; once the state is checked, release it with: terraform -chdir=$SCRATCH/ws/jobs/f$i force-unlock LOCK_ID"
            [ -e "$SCRATCH/state/f${i}_lock" ]  # held: Terraform never unlocked it
            [ "$(jq -r ".folders[] | select(.name == \"f$i\") | .result" "$SCRATCH/report.json")" = killed ]
        done
        if [ "$count" -gt 1 ]; then
            [[ "$out" == *"f0: killed at apply"* ]] || { echo "$out" >&2; false; }
            [[ "$out" == *"4 killed"* ]]
        fi
    done
}
