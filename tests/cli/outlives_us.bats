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
    set +e; wait "$pid"; status=$?; set -e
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
    [ "$(grep -c '^UNLOCK /f[0-2]/lock$' "$SCRATCH/state/requests")" = 3 ]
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
