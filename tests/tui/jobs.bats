#!/usr/bin/env bats
# Folders side by side (--jobs) in a real terminal with real terraform: the board, the run
# summary, the JSON report, and Ctrl-C with a locking remote state backend.

load ../cli/helpers
load tmux_helpers

setup() {
    common_setup
    tmux_setup
    skip_without_terraform
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    mkdir -p "$SCRATCH/marks"
}

teardown() {
    tmux_teardown
    [ -n "${SERVER_PID:-}" ] && kill "$SERVER_PID" 2>/dev/null
    common_teardown
}

# make_jobs_repo COUNT SECONDS [BACKEND_PORT]: folders f0..f{COUNT-1}, each applying one
# resource whose local-exec leaves $SCRATCH/marks/fN and then works SECONDS seconds. With a
# port, the state lives in the http backend there, with locking.
make_jobs_repo() {
    local count="$1" seconds="$2" port="${3:-}" i
    for ((i = 0; i < count; i++)); do
        mkdir -p "$SCRATCH/src/f$i"
        {
            if [ -n "$port" ]; then
                local url="http://127.0.0.1:$port/f$i"
                printf 'terraform {\n  backend "http" {\n    address = "%s"\n    lock_address = "%s"\n    unlock_address = "%s"\n  }\n}\n' "$url" "$url" "$url"
            fi
            printf 'resource "terraform_data" "work" {\n  input = "f%s"\n' "$i"
            printf '  provisioner "local-exec" {\n    command = "touch %s/marks/f%s; sleep %s"\n  }\n}\n' "$SCRATCH" "$i" "$seconds"
        } >"$SCRATCH/src/f$i/main.tf"
    done
    REMOTE="$(make_repo "$SCRATCH/src" jobs)"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws")
}

# start_jobs_run COUNT ARGS...: starts the program in the pane and ticks folders 0..COUNT-1.
start_jobs_run() {
    local count="$1" i
    shift
    tmux_run "$TFRUNNER" "${ARGS[@]}" "$@"
    tmux_wait_for "Terraform Folder Selection" 30
    tick_in_dialog $(seq 0 $((count - 1)))
    tmux_keys Enter
}

board_lines() { grep -cE '^  f[0-9]  (starting|version|validate|init|plan|apply|dns) +[0-9]' <<<"$1" || true; }

@test "--jobs 3 in a terminal: the board shows the running folders, then the summary and the report" {
    make_jobs_repo 3 4
    start_jobs_run 3 --jobs 3 --apply --auto-approve --json-report "$SCRATCH/report.json"
    for i in 0 1 2; do wait_for_file "$SCRATCH/marks/f$i" 120; done
    screen="$(tmux_screen)"
    [ "$(board_lines "$screen")" = 3 ] || { echo "$screen" >&2; false; }
    assert_screen_has "  f0  apply"
    tmux_wait_exit 180
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    screen="$(tmux_screen -J -S -300)"
    [ "$(board_lines "$screen")" = 0 ] || { echo "the board stayed:" >&2; echo "$screen" >&2; false; }
    assert_screen_has "FOLDER  ACTION  RESULT     DURATION  CHANGES"
    for i in 0 1 2; do
        grep -qE "^f$i +apply +succeeded +[0-9.]+s +\+1 ~0 -0$" <<<"$screen" ||
            { echo "no summary row for f$i:" >&2; echo "$screen" >&2; false; }
    done
    [[ "$err" == *$'\nINFO - Terraform flow completed successfully' ]]
    [ "$(jq -r '.result, .action, (.folders | length)' "$SCRATCH/report.json")" = $'succeeded\napply\n3' ]
    [ "$(jq -r '[.folders[] | .result, .changes.add, .dns_exit_status] | unique | join(",")' "$SCRATCH/report.json")" = "0,1,succeeded" ]
    [ "$(jq -r '.folders[0].path' "$SCRATCH/report.json")" = "$SCRATCH/ws/jobs/f0" ]
    assert_terminal_restored
}

@test "Ctrl-C at --jobs 3 during applies: one SIGINT each, all waited for, locks released, report cancelled" {
    mkdir -p "$SCRATCH/state"
    python3 "$TFRUNNER_SOURCE_DIR/tests/fixtures/http_state/server.py" "$SCRATCH/state" &
    SERVER_PID=$!
    wait_for_file "$SCRATCH/state/port"
    make_jobs_repo 4 60 "$(cat "$SCRATCH/state/port")"
    start_jobs_run 4 --jobs 3 --apply --auto-approve --json-report "$SCRATCH/report.json"
    for i in 0 1 2; do wait_for_file "$SCRATCH/marks/f$i" 180; done
    ls "$SCRATCH/state/"*.lock >/dev/null  # the applies hold their locks
    tmux_keys C-c
    tmux_wait_exit 120
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    [ "$(tail -n 1 <<<"$err")" = "INFO - Operation cancelled by user" ]
    [ "$(grep -c '^INFO - Running terraform apply\.\.\.$' <<<"$err")" = 3 ]
    [ ! -e "$SCRATCH/marks/f3" ]
    # Every Terraform let go of its lock and ended; nothing it started is left.
    ! ls "$SCRATCH/state/"*.lock 2>/dev/null || false
    for pid in $(pgrep -x terraform); do
        [[ "$(readlink "/proc/$pid/cwd")" != "$SCRATCH"* ]] || { echo "terraform $pid left behind" >&2; false; }
    done
    ! pgrep -f "$SCRATCH/marks" || false
    [ "$(jq -r '.result' "$SCRATCH/report.json")" = cancelled ]
    [ "$(jq -r '[.folders[].result] | join(",")' "$SCRATCH/report.json")" = "cancelled,cancelled,cancelled,not_run" ]
    assert_terminal_restored
}

@test "Ctrl-C from the terminal at --jobs 3: each Terraform gets it once, none a second from us" {
    make_jobs_repo 3 0
    run_tfrunner "${ARGS[@]}" --folder-indexes 99  # the clone
    use_fake terraform
    mkdir -p "$SCRATCH/barrier.d"
    export FAKE_TF_RECORD="$SCRATCH" FAKE_TF_SLEEP=60 FAKE_TF_SLEEP_ARGS="apply -parallelism=10"
    export FAKE_TF_BARRIER="$SCRATCH/barrier.d" FAKE_TF_BARRIER_COUNT=3 FAKE_TF_SHUTDOWN=1
    start_jobs_run 3 --jobs 3 --apply
    # All three applies are under way (a fake interrupted before its work starts still
    # counts the signal and ends after it).
    for ((i = 0; i < 1200; i++)); do
        [ "$(cat "$SCRATCH/barrier" 2>/dev/null | wc -l)" = 3 ] && break
        sleep 0.1
    done
    tmux_keys C-c
    tmux_wait_exit 60
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    [ "$(sort -u "$SCRATCH/sigint_pids" | wc -l)" = 3 ]
    [ "$(wc -l <"$SCRATCH/sigint_pids")" = 3 ]
    assert_terminal_restored
}
