#!/usr/bin/env bats
# Terraform's standard input, one interrupt whoever signals, and our own output failing, from
# the command line to the exit status and the report.

load ../lib/helpers

setup() {
    common_setup
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
}

teardown() {
    stop_state_server
    common_teardown
}

@test "standard input: the operator's in every step, but \"yes\" fed to apply and destroy without --auto-approve" {
    use_fake terraform
    REMOTE="$(make_example_repo)"
    printf 'typed by the operator\n' >"$SCRATCH/operator"
    mkdir -p "$SCRATCH/rec"
    export FAKE_TF_RECORD="$SCRATCH/rec"
    local action approve
    for action in apply destroy; do
        for approve in "" --auto-approve; do
            rm -f "$SCRATCH/rec/stdin_from"
            RUN_STDIN="$SCRATCH/operator" run_tfrunner --repo-url "$REMOTE" \
                --working-dir "$SCRATCH/ws" --folder-indexes 0 "--$action" $approve
            assert_status 0
            local fed="$SCRATCH/operator"
            [ -n "$approve" ] || fed="/memfd:tfrunner-input (deleted)"
            [ "$(cat "$SCRATCH/rec/stdin_from")" = "--version $SCRATCH/operator
init $SCRATCH/operator
init $SCRATCH/operator
plan $SCRATCH/operator
$action $fed" ] || { echo "$action $approve:" >&2; cat "$SCRATCH/rec/stdin_from" >&2; false; }
            [ -n "$approve" ] || [ "$(cat "$SCRATCH/rec/stdin")" = yes ]
        done
    done
}

@test "SIGTERM to every process of the run at once, as a stopped cgroup: Terraform takes one interrupt, the resource saved tainted" {
    skip_without_terraform
    mkdir -p "$SCRATCH/src/app"
    printf 'resource "terraform_data" "work" {\n  provisioner "local-exec" {\n    command = "touch %s/working; sleep 30"\n  }\n}\n' "$SCRATCH" >"$SCRATCH/src/app/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src" infra)"
    "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --folder-indexes 0 --apply \
        --auto-approve --json-report "$SCRATCH/report.json" \
        >"$SCRATCH/.stdout" 2>"$SCRATCH/.stderr" </dev/null &
    pid=$!
    wait_for_file "$SCRATCH/working" 300
    # Every process of the run: ours, Terraform's session and what it started.
    local all=("$pid") more=("$pid") next p
    while [ "${#more[@]}" -gt 0 ]; do
        next=()
        for p in "${more[@]}"; do next+=($(pgrep -P "$p" || true)); done
        all+=("${next[@]}")
        more=("${next[@]}")
    done
    [ "${#all[@]}" -ge 3 ]
    kill -TERM "${all[@]}"
    set +e; wait "$pid"; status=$?; set -e
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
    assert_status 1
    assert_log_line "INFO - Operation cancelled by user"
    ! grep -q 'Two interrupts received' "$SCRATCH/.stdout" "$SCRATCH/.stderr" || false
    # One interrupt: Terraform saved what it was making, as tainted; two lose it.
    [ "$(jq -r '[.resources[] | .instances[0].status // "ok"] | join(",")' "$SCRATCH/ws/infra/app/terraform.tfstate")" = tainted ] || {
        cat "$SCRATCH/ws/infra/app/terraform.tfstate" >&2; false; }
    [ ! -e "$SCRATCH/ws/infra/app/.terraform.tfstate.lock.info" ]
    [ "$(jq -r '.result' "$SCRATCH/report.json")" = cancelled ]
}

@test "standard output on a full file system at --jobs 2: each apply reported as it ended, one error line, the report written" {
    skip_without_terraform
    make_jobs_repo 2 0
    set +e
    "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs 2 --apply --auto-approve \
        --json-report "$SCRATCH/report.json" >/dev/full 2>"$SCRATCH/.stderr" </dev/null
    status=$?
    set -e
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
    assert_status 0
    [ "$(grep -c '^ERROR - Cannot write to standard output: No space left on device' <<<"$err")" = 1 ]
    assert_log_line "INFO - Folder f0 finished: succeeded"
    assert_log_line "INFO - Folder f1 finished: succeeded"
    [ "$(jq -r '.result, ([.folders[].result] | join(","))' "$SCRATCH/report.json")" = $'succeeded\nsucceeded,succeeded' ]
    # The report records the loss; --fail-on-lost-output makes it the run's failure for CI.
    [ "$(jq -r '.stdout_lost' "$SCRATCH/report.json")" = true ]
    set +e
    "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs 2 --plan-only --fail-on-lost-output \
        --json-report "$SCRATCH/report.json" >/dev/full 2>"$SCRATCH/.stderr" </dev/null
    status=$?
    set -e
    assert_status 1
    [ "$(jq -r '.stdout_lost' "$SCRATCH/report.json")" = true ]
    # Written, nothing is lost, and the flag changes nothing.
    run_tfrunner "${ARGS[@]}" --select 'f*' --plan-only --fail-on-lost-output --json-report "$SCRATCH/report.json"
    assert_status 0
    [ "$(jq -r '.stdout_lost' "$SCRATCH/report.json")" = null ]
}

@test "a writer left behind on Terraform's output: ended with the step, one WARNING naming the folder and step" {
    use_fake terraform
    REMOTE="$(make_example_repo)"
    mkdir -p "$SCRATCH/rec"
    export FAKE_TF_RECORD="$SCRATCH/rec" FAKE_TF_LEAVE_WRITER=apply
    local jobs
    for jobs in 1 2; do
        rm -f "$SCRATCH/rec/writer" "$SCRATCH/rec/groups"
        run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --folder-indexes 0 \
            --apply --auto-approve --jobs "$jobs"
        assert_status 0
        local writer group
        writer="$(cat "$SCRATCH/rec/writer")"
        group="$(tail -1 "$SCRATCH/rec/groups" | cut -d' ' -f2)"
        # Ended before tfrunner was: nothing of Terraform's group runs on (a zombie, not yet
        # collected by its new parent, writes nothing), so its output file no longer grows.
        [ -z "$(ps -o pid=,stat= -g "$group" | awk '$2 !~ /^Z/')" ] ||
            { echo "--jobs $jobs: still running:" >&2; ps -o pid,stat,args -g "$group" >&2; false; }
        [ "$(grep -c "left [0-9]* process" <<<"$err")" -eq 1 ] || { echo "$err" >&2; false; }
        [[ "$err" == *"WARNING - Folder "*": apply left "[12]" process"*" running in Terraform's process group after Terraform ended; "*" ended"* ]] ||
            { echo "--jobs $jobs: $err" >&2; false; }
        [ -z "$(ps -o stat= -p "$writer" | grep -v '^Z')" ]
    done
}

@test "SIGINT during two applies at --jobs 2: each folder's block shows what its Terraform wrote, before the run's end" {
    skip_without_terraform
    mkdir -p "$SCRATCH/marks"
    local i
    for i in 0 1; do
        mkdir -p "$SCRATCH/src/f$i"
        interrupted_sleep_tf "job$i" "$SCRATCH/marks/f$i" >"$SCRATCH/src/f$i/main.tf"
    done
    REMOTE="$(make_repo "$SCRATCH/src" infra)"
    env --default-signal=INT "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select 'f*' \
        --jobs 2 --apply --auto-approve >"$SCRATCH/.both" 2>&1 </dev/null &
    local pid=$!
    wait_for_file "$SCRATCH/marks/f0" 300
    wait_for_file "$SCRATCH/marks/f1" 300
    kill -INT "$pid"
    set +e; wait "$pid"; status=$?; set -e
    assert_status 1
    local both
    both="$(log_without_timestamps "$SCRATCH/.both")"
    for i in 0 1; do
        # The folder's block: from its first line to the next block or the run's end.
        local block
        block="$(sed -n "/^INFO - Selected folder: f$i\$/,/^INFO - \\(Selected folder: f\\|Folder f$i finished\\|Operation cancelled\\)/p" <<<"$both")"
        grep -qx 'INFO - Terraform apply was interrupted; what Terraform wrote:' <<<"$block" || { echo "$both" >&2; false; }
        grep -qx 'Interrupt received.' <<<"$block" || { echo "$both" >&2; false; }
        grep -q "with terraform_data.job$i," <<<"$block" || { echo "$both" >&2; false; }
        [ "$(jq -r '.resources[0].instances[0].status' "$SCRATCH/ws/infra/f$i/terraform.tfstate")" = tainted ]
    done
    [ "$(tail -1 <<<"$both")" = "INFO - Operation cancelled by user" ] || { echo "$both" >&2; false; }
}
