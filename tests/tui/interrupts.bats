#!/usr/bin/env bats
# Ctrl-C at every stage of a run, typed in a real terminal, and SIGINT sent by another
# process. Every case checks the messages and the status, that no process the run started
# outlives it, that the terminal settings are what they were, and that no progress text
# follows the interrupt.

load ../lib/helpers
load ../lib/tmux_helpers

setup() {
    common_setup
    tmux_setup
    REMOTE="$(make_example_repo)"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws")
    mkdir -p "$SCRATCH/rec/git" "$SCRATCH/rec/tf" "$SCRATCH/rec/dns"
    export FAKE_GIT_DIR="$SCRATCH/rec/git" FAKE_TF_RECORD="$SCRATCH/rec/tf"
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH/rec/dns"
}

teardown() {
    tmux_teardown
    common_teardown
}

# start COMMAND ARGS...: runs COMMAND in a fresh pane and records every byte the pane shows
# in pane.raw, so that the order of the echoed ^C and later output can be checked.
start() {
    tmux_run "$@"
    tm pipe-pane -o "cat >> '$SCRATCH/pane.raw'"
    wait_for_file "$SCRATCH/pane.pid"
}

# wait_until COMMAND ARGS...: polls COMMAND until it succeeds (at most 20 s).
wait_until() {
    local deadline=$((SECONDS + 20))
    until "$@"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "timed out waiting for: $*" >&2
            tmux_screen >&2
            return 1
        fi
        sleep 0.05
    done
}

# The process ids below PID, all generations.
descendants() {
    local child
    for child in $(pgrep -P "$1"); do
        echo "$child"
        descendants "$child"
    done
}

has_descendant_named() {
    local pid
    for pid in $(descendants "$(cat "$SCRATCH/pane.pid")"); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$1" ] && return 0
    done
    return 1
}

log_has() { grep -qF -- "$1" "$SCRATCH/pane.err" 2>/dev/null; }

# Notes the program's descendants, then types Ctrl-C in its terminal.
press_ctrl_c() {
    descendants "$(cat "$SCRATCH/pane.pid")" >"$SCRATCH/children"
    tmux_keys C-c
}

# Whether PID is a process that has not ended (a zombie has ended; it waits to be reaped).
running() {
    kill -0 "$1" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]
}

ended() { ! running "$1"; }

# Whether PID is stopped (SIGSTOP), and whether a SIGINT waits for it, not yet handled.
stopped() { [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = T ]; }
interrupt_pending() { (( 0x$(awk '/^ShdPnd:/ {print $2}' "/proc/$1/status") & 0x2 )); }

# assert_no_process_left [PID_FILE...]: the program, its children noted before the
# interrupt and the pids in the files given have all ended.
assert_no_process_left() {
    local pid
    for pid in $(cat "$SCRATCH/pane.pid" "$SCRATCH/children" "$@"); do
        if running "$pid"; then
            echo "process $pid outlived the run: $(ps -o args= -p "$pid")" >&2
            return 1
        fi
    done
}

# assert_cancelled_after LINE: the log ends with LINE (a prefix of the line), then
# "Operation cancelled by user", nothing between them; only clean-up lines may follow.
assert_cancelled_after() {
    local lines
    # The answer to the interrupt itself (a Terraform step's "Stopping: ...") aside.
    lines="$(grep -v -e '^INFO - Cleaning up ' -e '^INFO - Cleanup completed$' \
        -e '^INFO - Stopping: waiting for Terraform' <<<"$err" | tail -n 2)"
    if [[ "$(head -n 1 <<<"$lines")" != "$1"* ||
          "$(tail -n 1 <<<"$lines")" != "INFO - Operation cancelled by user" ]]; then
        echo "expected the log to end with: $1 / INFO - Operation cancelled by user" >&2
        echo "--- log:" >&2
        echo "$err" >&2
        return 1
    fi
}

# Where the terminal echoed ^C, nothing after it reads "in progress".
assert_no_progress_after_interrupt() {
    wait_until grep -qF '^C' "$SCRATCH/pane.raw"
    local after
    after="$(sed -n '/\^C/,$p' "$SCRATCH/pane.raw" | tr -d '\0')"
    after="${after#*'^C'}"
    if [[ "$after" == *"in progress"* ]]; then
        echo "progress text after the interrupt:" >&2
        printf '%q\n' "$after" >&2
        return 1
    fi
}

# The child recorded in DIR got exactly one SIGINT.
assert_one_sigint() {
    [ "$(cat "$1/sigint" 2>/dev/null)" = INT ] || {
        echo "$1: SIGINTs received: $(cat "$1/sigint" 2>/dev/null | wc -l)" >&2
        return 1
    }
}

@test "Ctrl-C before the run begins: the process ends as interrupted, no message of ours" {
    # Standard error into a full pipe that nobody reads holds the program at its first log
    # line ("No .env file found"), before any work is done. The test keeps the pipe open
    # read-write and fills it with NULs.
    mkfifo "$SCRATCH/log.fifo"
    local pipe_fd
    exec {pipe_fd}<>"$SCRATCH/log.fifo"
    dd if=/dev/zero of="/dev/fd/$pipe_fd" oflag=nonblock bs=4096 count=1024 2>/dev/null || true
    start bash -c 'exec "$@" 2>"$0"' "$SCRATCH/log.fifo" "$TFRUNNER" "${ARGS[@]}"
    local pid
    pid="$(cat "$SCRATCH/pane.pid")"
    # Blocked writing, or waiting for room to write (our writes to a pipe never block).
    wait_until grep -qE 'fifo|partner|pipe|poll' "/proc/$pid/wchan"
    press_ctrl_c
    tmux_wait_exit
    [ "$status" -eq 130 ]  # ended by SIGINT
    [ -z "$err" ] || { echo "unexpected output on standard error: $err" >&2; false; }
    # Nothing but the NULs went into the pipe: no message of ours.
    [ "$(dd if="/dev/fd/$pipe_fd" iflag=nonblock bs=1M 2>/dev/null | tr -d '\0' | wc -c)" -eq 0 ]
    exec {pipe_fd}<&-
    refute_screen_has "cancelled"
    [ ! -e "$SCRATCH/ws" ]
    assert_no_process_left
    assert_terminal_restored
}

@test "Ctrl-C during the clone: git gets one SIGINT, cancelled, status 1" {
    use_fake git
    start env FAKE_GIT_MODE=slow "$TFRUNNER" "${ARGS[@]}"
    wait_for_file "$SCRATCH/rec/git/pid"
    press_ctrl_c
    tmux_wait_exit
    [ "$status" -eq 1 ]
    assert_cancelled_after "INFO - Cloning repository from $REMOTE"
    assert_one_sigint "$SCRATCH/rec/git"
    assert_no_process_left "$SCRATCH/rec/git/pid"
    assert_no_progress_after_interrupt
    assert_terminal_restored
}

@test "Ctrl-C during the pull: git gets one SIGINT, cancelled, status 1" {
    use_fake git
    run_tfrunner "${ARGS[@]}" --folder-indexes 99  # the clone, with the real git
    [ -d "$SCRATCH/ws/example/.git" ]
    start env FAKE_GIT_MODE=slow FAKE_GIT_ONLY=pull "$TFRUNNER" "${ARGS[@]}"
    wait_for_file "$SCRATCH/rec/git/pid"
    press_ctrl_c
    tmux_wait_exit
    [ "$status" -eq 1 ]
    assert_cancelled_after "INFO - Pulling updates from repository..."
    [ "$(head -n 1 "$SCRATCH/rec/git/argv")" = pull ]
    assert_one_sigint "$SCRATCH/rec/git"
    assert_no_process_left "$SCRATCH/rec/git/pid"
    assert_no_progress_after_interrupt
    assert_terminal_restored
}

@test "Ctrl-C in the folder dialog: cancelled, status 1, the dialog gone" {
    start "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_for "Terraform Folder Selection" 20
    press_ctrl_c
    tmux_wait_exit
    [ "$status" -eq 1 ]
    assert_cancelled_after "INFO - Repository cloned successfully"
    refute_screen_has "Terraform Folder Selection"
    assert_no_process_left
    assert_terminal_restored
}

@test "Ctrl-C at the text menu's prompt cancels the menu: status 0" {
    start env -u TERM "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_for "Select folder to run Terraform plan (0 to cancel):" 20
    press_ctrl_c
    tmux_wait_exit
    [ "$status" -eq 0 ]
    assert_cancelled_after "INFO - Falling back to basic input method"
    # The menu's own line, on a line of its own after the echoed ^C.
    assert_screen_has "Operation cancelled by user"
    grep -qx 'Operation cancelled by user' <<<"$screen"
    assert_no_process_left
    assert_terminal_restored
}

@test "Ctrl-C in the action dialog: cancelled, status 1, no terraform started" {
    use_fake terraform
    start "$TFRUNNER" "${ARGS[@]}" --folder-indexes 0
    tmux_wait_for "Choose a service:" 20
    press_ctrl_c
    tmux_wait_exit
    [ "$status" -eq 1 ]
    assert_cancelled_after "INFO - Running folder 0: "
    refute_screen_has "Choose a service:"
    [ ! -e "$SCRATCH/rec/tf/calls" ]
    assert_no_process_left
    assert_terminal_restored
}

@test "Ctrl-C at the parallelism prompt: cancelled, status 1, no terraform started" {
    use_fake terraform
    start "$TFRUNNER" "${ARGS[@]}" --folder-indexes 0
    tmux_wait_for "Choose a service:" 20
    tmux_keys Down Enter  # "apply with paralel"
    tmux_wait_for "Enter parallelism value (default 10):"
    press_ctrl_c
    tmux_wait_exit
    [ "$status" -eq 1 ]
    assert_cancelled_after "INFO - Running folder 0: "
    [ ! -e "$SCRATCH/rec/tf/calls" ]
    assert_no_process_left
    assert_no_progress_after_interrupt
    assert_terminal_restored
}

@test "Ctrl-C during each Terraform step: one SIGINT, nothing after it runs, status 1" {
    use_fake terraform
    # flag | the call that works when Ctrl-C comes | the log line before the cancel
    while IFS='|' read -r flag call line; do
        rm -f "$SCRATCH"/rec/tf/*
        # The apply's shutdown outlasts a tick of the progress line.
        start env FAKE_TF_SLEEP=30 FAKE_TF_SLEEP_ARGS="$call" FAKE_TF_SHUTDOWN=1.5 \
            "$TFRUNNER" "${ARGS[@]}" --folder-indexes 0 "$flag"
        wait_for_file "$SCRATCH/rec/tf/pid"
        press_ctrl_c
        tmux_wait_exit 20
        [ "$status" -eq 1 ] || { echo "$call: status $status" >&2; echo "$err" >&2; false; }
        assert_cancelled_after "$line"
        # Answered at once, before Terraform ended.
        assert_log_line "INFO - Stopping: waiting for Terraform to finish its current operation and release its lock (a third Ctrl-C kills it)"
        [ "$(tail -n 1 "$SCRATCH/rec/tf/calls")" = "terraform $call" ] || {
            echo "$call: a later step ran: $(cat "$SCRATCH/rec/tf/calls")" >&2
            false
        }
        assert_one_sigint "$SCRATCH/rec/tf"
        assert_no_process_left "$SCRATCH/rec/tf/pids"
        assert_no_progress_after_interrupt
        assert_terminal_restored
        tmux_teardown
        tmux_setup
    done <<'TABLE'
--plan-only|--version|INFO - Folder path: 
--plan-only|init -backend=false|INFO - Validating Terraform configuration...
--plan-only|init|INFO - Running terraform init...
--plan-only|plan|INFO - Running terraform plan...
--apply|apply -parallelism=10|INFO - Running terraform apply...
--destroy|destroy|INFO - Running terraform destroy...
TABLE
}

@test "Ctrl-C while the real terraform applies: the ticker stops, the next plan succeeds" {
    skip_without_terraform
    run_tfrunner "${ARGS[@]}" --folder-indexes 99  # the clone, to learn the order
    local worker
    worker="$(folder_index "$SCRATCH/ws/example" apps/worker)"
    # The apply lasts until the interrupt, however slowly this machine gets to it; the
    # provisioner takes a second to fail once interrupted (interrupted_sleep_tf says why).
    commit_to_repo example apps/worker/main.tf "$(interrupted_sleep_tf worker "$SCRATCH/working" 600)"
    start "$TFRUNNER" "${ARGS[@]}" --folder-indexes "$worker" --apply
    tmux_wait_for "APPLY in progress..." 60
    wait_until has_descendant_named sleep  # the local-exec provisioner runs
    press_ctrl_c
    tmux_wait_exit 60
    [ "$status" -eq 1 ]
    # Before the end, what Terraform wrote: its report of the interrupt, and the resource
    # whose provisioner it stopped.
    assert_cancelled_after "INFO - Terraform apply was interrupted; what Terraform wrote:"
    [ "$(grep -v -e '^INFO - Clean' -e '^INFO - Stopping: ' <<<"$err" | tail -n 3 | head -n 1)" = "INFO - Running terraform apply..." ]
    # The interrupt was answered before Terraform ended.
    [ "$(grep -v '^INFO - Clean' <<<"$err" | tail -n 3 | head -n 1)" = "INFO - Stopping: waiting for Terraform to finish its current operation and release its lock (a third Ctrl-C kills it)" ]
    wait_until grep -qF 'Interrupt received.' "$SCRATCH/pane.raw"
    wait_until grep -qF 'with terraform_data.worker,' "$SCRATCH/pane.raw"
    assert_no_process_left
    assert_no_progress_after_interrupt
    assert_terminal_restored
    # Terraform shut down cleanly: the half-made resource is in the state, marked for
    # replacement, and the lock is let go, so the next run plans at once.
    local folder="$SCRATCH/ws/example/apps/worker"
    grep -q '"status": "tainted"' "$folder/terraform.tfstate"
    [ ! -e "$folder/.terraform.tfstate.lock.info" ]
    run_tfrunner "${ARGS[@]}" --folder-indexes "$worker" --plan-only
    assert_status 0
    assert_log_line "INFO - Terraform plan completed successfully"
    [[ "$out" == *"terraform_data.worker"* ]]
}

@test "Ctrl-C during the DNS tool: it gets one SIGINT, no summary, the workspace removed" {
    use_fake terraform
    start env FAKE_HOSTRIG_SLEEP=30 "$TFRUNNER" "${ARGS[@]}" --folder-indexes 0 --apply --cleanup
    wait_for_file "$SCRATCH/rec/dns/pid"
    press_ctrl_c
    tmux_wait_exit 20
    [ "$status" -eq 1 ]
    assert_cancelled_after "INFO - Adding entries into DNS"
    # The interrupt handled, the clean-up asked for still runs to its end.
    [ "$(tail -n 2 <<<"$err")" = "INFO - Cleaning up $SCRATCH/ws"$'\n'"INFO - Cleanup completed" ]
    [ ! -e "$SCRATCH/ws" ]
    refute_screen_has "DNS registration:"
    assert_one_sigint "$SCRATCH/rec/dns"
    assert_no_process_left "$SCRATCH/rec/dns/pid"
    assert_no_progress_after_interrupt
    assert_terminal_restored
}

@test "Ctrl-C during the clean-up stops it: the rest stays, the run's status stands" {
    use_fake terraform
    # Many files beside the clone. The program is stopped at the first one it removes, Ctrl-C
    # is typed while it stands still, and then it goes on: the key surely lands mid-removal.
    local d
    for d in $(seq 1 40); do
        mkdir -p "$SCRATCH/ws/bulk/$d"
        (cd "$SCRATCH/ws/bulk/$d" && seq -f 'file%04g' 1 2500 | xargs touch)
    done
    python3 "$TFRUNNER_SOURCE_DIR/tests/fixtures/stop_at_first_removal.py" \
        "$SCRATCH/pane.pid" "$SCRATCH/watching" "$SCRATCH"/ws/bulk/* &
    local watcher=$!
    wait_for_file "$SCRATCH/watching"
    start "$TFRUNNER" "${ARGS[@]}" --folder-indexes 0 --plan-only --cleanup
    wait "$watcher"
    local pid
    pid="$(cat "$SCRATCH/pane.pid")"
    wait_until stopped "$pid"
    press_ctrl_c
    wait_until interrupt_pending "$pid"
    kill -CONT "$pid"
    tmux_wait_exit 60
    [ "$status" -eq 0 ] || { echo "status $status" >&2; echo "$err" >&2; false; }
    [ "$(tail -n 3 <<<"$err")" = "INFO - Terraform flow completed successfully
INFO - Cleaning up $SCRATCH/ws
INFO - Cleanup interrupted; the rest of the workspace stays in place" ] || { echo "$err" >&2; false; }
    local left
    left="$(find "$SCRATCH/ws/bulk" -type f | wc -l)"
    [ "$left" -gt 0 ]
    [ "$left" -lt 100000 ]
    assert_no_process_left
    assert_terminal_restored
}

@test "SIGINT from another process, no terminal: forwarded once to terraform, status 1" {
    use_fake terraform
    # A background job here starts with SIGINT ignored, which would stay ignored.
    FAKE_TF_SLEEP=30 FAKE_TF_SLEEP_ARGS="apply -parallelism=10 -no-color" \
        env --default-signal=INT "$TFRUNNER" "${ARGS[@]}" --folder-indexes 0 --apply \
        >"$SCRATCH/out" 2>"$SCRATCH/err" </dev/null &
    local pid=$!
    wait_for_file "$SCRATCH/rec/tf/pid"
    descendants "$pid" >"$SCRATCH/children"
    kill -INT "$pid"
    wait_until ended "$pid"
    set +e
    wait "$pid"
    status=$?
    set -e
    err="$(log_without_timestamps "$SCRATCH/err")"
    assert_status 1
    assert_cancelled_after "INFO - Running terraform apply..."
    assert_one_sigint "$SCRATCH/rec/tf"
    [ "$(tail -n 1 "$SCRATCH/rec/tf/calls")" = "terraform apply -parallelism=10 -no-color" ]
    local child
    for child in $pid $(cat "$SCRATCH/children" "$SCRATCH/rec/tf/pids"); do
        if running "$child"; then
            echo "process $child outlived the run: $(ps -o args= -p "$child")" >&2
            false
        fi
    done
}
