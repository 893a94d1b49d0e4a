#!/usr/bin/env bats
# Folders side by side (--jobs) in a real terminal: the board while folders run and gone
# after, the terminal as it was, and Ctrl-C from the terminal reaching each Terraform once.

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
    common_teardown
}

board_lines() { grep -cE '^  f[0-9]  (starting|version|validate|init|plan|apply|dns) +[0-9]' <<<"$1" || true; }

@test "--jobs 3 in a terminal: the board shows the running folders and is gone at the end" {
    make_jobs_repo 3 60
    tmux_run "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs 3 --apply --auto-approve
    for i in 0 1 2; do wait_for_file "$SCRATCH/met/f$i" 300; done
    # The applies work until released, so the board is caught with all three under way.
    tmux_wait_for "  f2  apply" 30
    screen="$(tmux_screen)"
    [ "$(board_lines "$screen")" = 3 ] || { echo "$screen" >&2; false; }
    touch "$SCRATCH/release"
    tmux_wait_exit 300
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    screen="$(tmux_screen -J -S -400)"
    [ "$(board_lines "$screen")" = 0 ] || { echo "the board stayed:" >&2; echo "$screen" >&2; false; }
    assert_screen_has "FOLDER  ACTION  RESULT     DURATION  CHANGES"
    refute_screen_has "APPLY in progress"
    [ "$(grep -c '^INFO - Folder f[0-9] started$' <<<"$err")" = 0 ]  # the board shows that
    assert_terminal_restored
}

@test "Ctrl-C from the terminal at --jobs 3: each Terraform gets it once, none a second from us" {
    make_jobs_repo 3 0
    run_tfrunner "${ARGS[@]}" --folder-indexes 99  # the clone
    use_fake terraform
    mkdir -p "$SCRATCH/barrier.d"
    export FAKE_TF_RECORD="$SCRATCH" FAKE_TF_SLEEP=60 FAKE_TF_SLEEP_ARGS="apply -parallelism=10"
    export FAKE_TF_BARRIER="$SCRATCH/barrier.d" FAKE_TF_BARRIER_COUNT=3 FAKE_TF_SHUTDOWN=1
    tmux_run "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs 3 --apply
    # All three applies are under way (a fake interrupted before its work starts still
    # counts the signal and ends after it).
    for ((i = 0; i < 1200; i++)); do
        [ "$(cat "$SCRATCH/barrier" 2>/dev/null | wc -l)" = 3 ] && break
        sleep 0.1
    done
    tmux_keys C-c
    tmux_wait_exit 60
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    [ "$(tail -n 1 <<<"$err")" = "INFO - Operation cancelled by user" ]
    [ "$(sort -u "$SCRATCH/sigint_pids" | wc -l)" = 3 ]
    [ "$(wc -l <"$SCRATCH/sigint_pids")" = 3 ]
    assert_terminal_restored
}
