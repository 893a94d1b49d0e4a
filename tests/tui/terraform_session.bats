#!/usr/bin/env bats
# Terraform runs in a session of its own, without the terminal, with real terraform in a real
# terminal: nothing of its group can stop on the terminal, Ctrl-C reaches its whole group
# once, and a hangup ignored with nohup leaves the apply to complete.

load ../lib/helpers
load ../lib/tmux_helpers

setup() {
    common_setup
    tmux_setup
    skip_without_terraform
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
}

teardown() {
    tmux_teardown
    stop_state_server
    common_teardown
}

# make_provisioner_repo COMMAND [BACKEND_BLOCK]: one folder "app" whose resource runs
# COMMAND in a local-exec. Sets REMOTE and ARGS.
make_provisioner_repo() {
    mkdir -p "$SCRATCH/src/app"
    {
        [ -z "${2:-}" ] || printf '%s\n' "$2"
        printf 'resource "terraform_data" "work" {\n  provisioner "local-exec" {\n    command = <<-EOT\n      %s\n    EOT\n  }\n}\n' "$1"
    } >"$SCRATCH/src/app/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src" infra)"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws")
}

# The processes whose working directory lies under $SCRATCH/ws and whose command is NAME.
ours_named() {
    local pid
    for pid in $(pgrep -x "$1"); do
        [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == "$SCRATCH/ws"* ]] && echo "$pid"
    done
    return 0
}

@test "a provisioner that reads /dev/tty: the apply fails at once with the hint, no lock left" {
    start_state_server
    local url="http://127.0.0.1:$STATE_PORT/app"
    make_provisioner_repo 'read answer </dev/tty' \
        "$(printf 'terraform {\n  backend "http" {\n    address = "%s"\n    lock_address = "%s"\n    unlock_address = "%s"\n  }\n}\n' "$url/state" "$url/lock" "$url/lock")"
    tmux_run "$TFRUNNER" "${ARGS[@]}" --folder-indexes 0 --apply --auto-approve
    tmux_wait_exit 180
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    grep -q "^ERROR - Terraform apply failed: " <<<"$err" || { echo "$err" >&2; false; }
    grep -q 'cannot open /dev/tty' <<<"$err" || { echo "$err" >&2; false; }
    assert_log_line "WARNING - Terraform runs without the terminal, so credentials come from a Git credential helper, an SSH agent, or the environment."
    [ ! -e "$SCRATCH/state/app_lock" ]
    grep -qx 'UNLOCK /app/lock' "$SCRATCH/state/requests"
}

@test "Ctrl-C during a local-exec running sleep 30, at --jobs 1 and 3: ends within seconds, no sleep left, what Terraform wrote shown" {
    for jobs in 1 3; do
        rm -rf "$SCRATCH/src" "$SCRATCH/ws" "$SCRATCH/remotes" "$SCRATCH/marks"
        mkdir -p "$SCRATCH/marks"
        local i
        for ((i = 0; i < jobs; i++)); do
            mkdir -p "$SCRATCH/src/f$i"
            interrupted_sleep_tf work "$SCRATCH/marks/f$i" >"$SCRATCH/src/f$i/main.tf"
        done
        REMOTE="$(make_repo "$SCRATCH/src" jobs)"
        tmux_run "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select 'f*' \
            --jobs "$jobs" --apply --auto-approve
        for ((i = 0; i < jobs; i++)); do wait_for_file "$SCRATCH/marks/f$i" 300; done
        [ "$(ours_named sleep | wc -l)" -eq "$jobs" ]
        local start=$SECONDS
        tmux_keys C-c
        tmux_wait_exit 60
        [ "$status" -eq 1 ] || { echo "jobs $jobs: $err" >&2; false; }
        assert_log_line "INFO - Operation cancelled by user"
        # Far less than the sleeps' 30 s: they stopped with Terraform.
        [ $((SECONDS - start)) -lt 20 ]
        [ -z "$(ours_named sleep)" ] || { echo "jobs $jobs: sleep left: $(ours_named sleep)" >&2; false; }
        [ -z "$(ours_named terraform)" ]
        # Before the run's end, each folder's Terraform's own report: the interrupt it took,
        # and the resource whose provisioner it stopped (saved tainted).
        local shown
        shown="$(tmux_screen -S -)"
        [ "$(grep -c '^Interrupt received\.$' <<<"$shown")" -eq "$jobs" ] || { echo "$shown" >&2; false; }
        [ "$(grep -c 'with terraform_data\.work,' <<<"$shown")" -eq "$jobs" ] || { echo "$shown" >&2; false; }
        [ "$(grep -c '^INFO - Terraform apply was interrupted; what Terraform wrote:$' <<<"$err")" -eq "$jobs" ]
        [ "$(grep -n -e 'what Terraform wrote:$' -e 'Operation cancelled by user$' <<<"$err" | tail -1)" = \
            "$(grep -n 'Operation cancelled by user$' <<<"$err")" ]
        for ((i = 0; i < jobs; i++)); do
            [ "$(jq -r '.resources[0].instances[0].status' "$SCRATCH/ws/jobs/f$i/terraform.tfstate")" = tainted ]
        done
        tmux_teardown
    done
}

@test "Ctrl-C at --jobs 1 while the state is being saved: Terraform's own lines show before it ends, and once" {
    start_state_server
    make_jobs_repo 1 1 "$STATE_PORT"
    # The backend holds the apply's save of the state until the test has seen the screen.
    touch "$SCRATCH/state/hold_posts"
    tmux_run "$TFRUNNER" "${ARGS[@]}" --select f0 --apply --auto-approve
    wait_for_text "$SCRATCH/state/requests" "POST /f0/state" 180
    tmux_keys C-c
    # Terraform, still waiting for its save, has said what it does with the interrupt.
    tmux_wait_for "Interrupt received." 60
    [ ! -e "$SCRATCH/pane.status" ]
    grep -q "INFO - Stopping: waiting for Terraform" "$SCRATCH/pane.err"
    ! grep -q "was interrupted; what Terraform wrote" "$SCRATCH/pane.err" || false
    # No progress text follows it: the ticker stopped before the lines came.
    local after
    after="$(tmux_screen -S - | sed -n '/^Interrupt received\.$/,$p')"
    [[ "$after" != *"in progress"* ]] || { echo "$after" >&2; false; }
    rm "$SCRATCH/state/hold_posts"
    tmux_wait_exit 120
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    assert_log_line "INFO - Operation cancelled by user"
    # Shown once: what came after the interrupt is not repeated at the end, a line stands for it.
    local shown
    shown="$(tmux_screen -S -)"
    [ "$(grep -c '^Interrupt received\.$' <<<"$shown")" -eq 1 ] || { echo "$shown" >&2; false; }
    grep -qE '^\(the [0-9]+ lines? it wrote after the interrupt, shown above\)$' <<<"$shown" || { echo "$shown" >&2; false; }
    [ "$(grep -n -e '^Interrupt received\.$' -e 'shown above)$' <<<"$shown" | cut -d: -f2- | head -1)" = "Interrupt received." ]
    # It finished what it was doing: the state is saved and the lock let go.
    [ "$(jq -r '.resources[0].instances[0].attributes.input.value' "$SCRATCH/state/f0_state")" = f0 ]
    [ ! -e "$SCRATCH/state/f0_lock" ]
}

@test "nohup, then the terminal closes during the apply: the apply completes" {
    make_provisioner_repo "touch $SCRATCH/working; for i in \$(seq 100); do [ -e $SCRATCH/release ] && break; sleep 0.1; done"
    tmux_run nohup "$TFRUNNER" "${ARGS[@]}" --folder-indexes 0 --apply --auto-approve \
        --json-report "$SCRATCH/report.json"
    wait_for_file "$SCRATCH/working" 300
    local runner
    runner="$(cat "$SCRATCH/pane.pid")"
    tm kill-server  # the hangup
    touch "$SCRATCH/release"
    local deadline=$((SECONDS + 120))
    while kill -0 "$runner" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "still running" >&2; false; }
        sleep 0.1
    done
    [ "$(jq -r '.result' "$SCRATCH/report.json")" = succeeded ]
    grep -q 'INFO - Terraform flow completed successfully' "$SCRATCH/pane.err"
    grep -q 'Apply complete!' "$SCRATCH/nohup.out"
    [ "$(jq -r '[.resources[] | .instances[0].status // "ok"] | join(",")' "$SCRATCH/ws/infra/app/terraform.tfstate")" = ok ]
}
