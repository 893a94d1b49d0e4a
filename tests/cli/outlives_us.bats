#!/usr/bin/env bats
# Terraform holds state locks, so it must outlive what happens to us: a signal to our whole
# process group (timeout, a cancelled CI job) and tfrunner itself killed, with real terraform.

load ../lib/helpers

setup() {
    common_setup
    skip_without_terraform
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    REAL_TERRAFORM="$(command -v terraform)"
}

teardown() {
    stop_state_server
    common_teardown
}

# The real terraform behind a wrapper that keeps each call's outputs in tflog/PID.out (what it
# says about interrupts) and notes its pid and process group in tflog/groups.
wrap_terraform() {
    mkdir -p "$SCRATCH/tfwrap" "$SCRATCH/tflog"
    cat >"$SCRATCH/tfwrap/terraform" <<WRAP
#!/usr/bin/env bash
echo "\$\$ \$(ps -o pgid= -p \$\$ | tr -d ' ')" >>"$SCRATCH/tflog/groups"
exec "$REAL_TERRAFORM" "\$@" >>"$SCRATCH/tflog/\$\$.out" 2>&1
WRAP
    chmod +x "$SCRATCH/tfwrap/terraform"
    export PATH="$SCRATCH/tfwrap:$PATH"
}

# The terraform processes working under $SCRATCH.
our_terraforms() {
    local pid
    for pid in $(pgrep -x terraform); do
        [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == "$SCRATCH"* ]] && echo "$pid"
    done
    return 0
}

# wait_until_gone SECONDS: until no terraform works under $SCRATCH.
wait_until_gone() {
    local deadline=$((SECONDS + $1))
    while [ -n "$(our_terraforms)" ]; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "terraform still works: $(our_terraforms)" >&2; return 1; }
        sleep 0.1
    done
}

@test "SIGTERM to the whole process group at --jobs 3: each Terraform stops once, gracefully, every lock released" {
    start_state_server
    make_jobs_repo 3 60 "$STATE_PORT"
    wrap_terraform
    # A group of our own, as a CI runner or timeout gives the job it may cancel.
    setsid "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs 3 --apply --auto-approve \
        --json-report "$SCRATCH/report.json" >"$SCRATCH/.stdout" 2>"$SCRATCH/.stderr" </dev/null &
    pid=$!
    for i in 0 1 2; do wait_for_file "$SCRATCH/met/f$i" 300; done
    [ "$(ps -o pgid= -p "$pid" | tr -d ' ')" = "$pid" ]
    ls "$SCRATCH/state/"*_lock >/dev/null  # the applies hold their locks
    kill -TERM -- "-$pid"
    status=0
    wait "$pid" || status=$?
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
    assert_status 1
    [ "$(tail -n 1 <<<"$err")" = "INFO - Operation cancelled by user" ]
    # Terraform was out of the group's reach: our one SIGINT was all it got.
    while read -r tf_pid pgid; do
        [ "$pgid" = "$tf_pid" ] && [ "$pgid" != "$pid" ]
    done <"$SCRATCH/tflog/groups"
    cat "$SCRATCH"/tflog/*.out >"$SCRATCH/all.out"
    [ "$(grep -c 'Interrupt received' "$SCRATCH/all.out")" = 3 ]
    ! grep -q 'Two interrupts received' "$SCRATCH/all.out" || { cat "$SCRATCH/all.out" >&2; false; }
    ! ls "$SCRATCH/state/"*_lock 2>/dev/null || false
    for f in f0 f1 f2; do
        [ "$(grep " /$f/lock$" "$SCRATCH/state/requests" | tail -n 1)" = "UNLOCK /$f/lock" ]
    done
    [ -z "$(our_terraforms)" ]
    [ "$(jq -r '.result' "$SCRATCH/report.json")" = cancelled ]
}

@test "tfrunner killed by SIGKILL during applies at --jobs 1 and 2: each apply runs to its end, state whole, no lock left" {
    for jobs in 1 2; do
        rm -rf "$SCRATCH/src" "$SCRATCH/ws" "$SCRATCH/remotes" "$SCRATCH"/work-* "$SCRATCH/marks" "$SCRATCH/met" "$SCRATCH/release"
        make_jobs_repo "$jobs" 3
        "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs "$jobs" --apply --auto-approve \
            >"$SCRATCH/.stdout" 2>"$SCRATCH/.stderr" </dev/null &
        pid=$!
        for ((i = 0; i < jobs; i++)); do wait_for_file "$SCRATCH/met/f$i" 300; done
        kill -KILL "$pid"
        set +e; wait "$pid"; set -e
        # Nothing left to read its output: it finishes its work all the same.
        wait_until_gone 120
        for ((i = 0; i < jobs; i++)); do
            local folder="$SCRATCH/ws/jobs/f$i"
            [ "$(jq -r '[.resources[] | select(.type == "terraform_data") | .instances[].status // "ok"] | join(",")' "$folder/terraform.tfstate")" = ok ] || {
                echo "jobs $jobs, f$i: state:" >&2; cat "$folder/terraform.tfstate" >&2; false; }
            [ ! -e "$folder/.terraform.tfstate.lock.info" ]
        done
    done
}

@test "standard output into head -1 at --jobs 2: every log block still on standard error, report cancelled, no lock held" {
    start_state_server
    make_jobs_repo 2 3 "$STATE_PORT"
    # f1 works on after f0's block is written and head has gone.
    run_tfrunner "${ARGS[@]}" --folder-indexes 99  # the clone, to edit it upstream
    commit_to_repo jobs f1/main.tf "$(sed 's/seq 30)/seq 150)/' "$SCRATCH/ws/jobs/f1/main.tf")"
    set +e
    "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs 2 --apply --auto-approve \
        --json-report "$SCRATCH/report.json" 2>"$SCRATCH/.stderr" </dev/null | head -n 1 >"$SCRATCH/head"
    status=${PIPESTATUS[0]}
    set -e
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
    assert_status 1
    [ "$(tail -n 1 <<<"$err")" = "INFO - Operation cancelled by user" ]
    ! grep -q 'cannot write output' <<<"$err" || false
    # Both folders' blocks, whole: each from its start line to its end line.
    for f in f0 f1; do
        assert_log_line "INFO - Folder $f started"
        grep -qE "^INFO - Folder $f finished: " <<<"$err"
    done
    [ "$(jq -r '.result' "$SCRATCH/report.json")" = cancelled ]
    ! ls "$SCRATCH/state/"*_lock 2>/dev/null || false
    [ -z "$(our_terraforms)" ]
}

@test "a reader that stalls on standard output: SIGTERM still ends the run within seconds, the report written" {
    use_fake terraform
    REMOTE="$(make_example_repo)"
    head -c 1048576 /dev/zero | tr '\0' 'x' >"$SCRATCH/plan.out"
    mkfifo "$SCRATCH/stdout.fifo"
    local reader
    exec {reader}<>"$SCRATCH/stdout.fifo"  # a reader that never reads
    FAKE_TF_STDOUT_FILE="$SCRATCH/plan.out" "$TFRUNNER" --repo-url "$REMOTE" \
        --working-dir "$SCRATCH/ws" --folder-indexes 0 --plan-only \
        --json-report "$SCRATCH/report.json" >"$SCRATCH/stdout.fifo" 2>"$SCRATCH/.stderr" </dev/null &
    pid=$!
    local deadline=$((SECONDS + 60))
    until grep -q 'Plan output:' "$SCRATCH/.stderr"; do
        [ "$SECONDS" -lt "$deadline" ] || { cat "$SCRATCH/.stderr" >&2; false; }
        sleep 0.05
    done
    kill -TERM "$pid"
    deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
        [ "$SECONDS" -lt "$deadline" ] || { kill -KILL "$pid"; echo "SIGTERM did not end the run" >&2; false; }
        sleep 0.05
    done
    set +e; wait "$pid"; status=$?; set -e
    exec {reader}<&-
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
    assert_status 1
    assert_log_line "INFO - Operation cancelled by user"
    [ "$(jq -r '.result' "$SCRATCH/report.json")" = cancelled ]
}
