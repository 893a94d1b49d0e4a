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

@test "Ctrl-C from the terminal at --jobs 3: each Terraform, in a group of its own, gets one SIGINT; git stays in ours" {
    make_jobs_repo 3 0
    run_tfrunner "${ARGS[@]}" --folder-indexes 99  # the clone
    use_fake terraform
    mkdir -p "$SCRATCH/barrier.d"
    export FAKE_TF_RECORD="$SCRATCH" FAKE_TF_SLEEP=60 FAKE_TF_SLEEP_ARGS="apply -parallelism=10"
    export FAKE_TF_BARRIER="$SCRATCH/barrier.d" FAKE_TF_BARRIER_COUNT=3 FAKE_TF_SHUTDOWN=1
    mkdir -p "$SCRATCH/gitrec"
    export FAKE_GIT_DIR="$SCRATCH/gitrec"
    use_fake git
    tmux_run "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs 3 --apply
    # All three applies are under way (a fake interrupted before its work starts still
    # counts the signal and ends after it).
    for ((i = 0; i < 1200; i++)); do
        [ "$(cat "$SCRATCH/barrier" 2>/dev/null | wc -l)" = 3 ] && break
        sleep 0.1
    done
    ours="$(ps -o pgid= -p "$(cat "$SCRATCH/pane.pid")" | tr -d ' ')"
    tmux_keys C-c
    tmux_wait_exit 60
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    [ "$(tail -n 1 <<<"$err")" = "INFO - Operation cancelled by user" ]
    [ "$(sort -u "$SCRATCH/sigint_pids" | wc -l)" = 3 ]
    [ "$(wc -l <"$SCRATCH/sigint_pids")" = 3 ]
    # Every Terraform led a process group of its own, out of the terminal's reach; git worked
    # in ours, the terminal's foreground group, where it may ask for credentials.
    [ "$(wc -l <"$SCRATCH/groups")" -ge 12 ]
    while read -r pid pgid; do
        [ "$pgid" = "$pid" ] && [ "$pgid" != "$ours" ] || { echo "terraform $pid in group $pgid (ours $ours)" >&2; false; }
    done <"$SCRATCH/groups"
    [ -s "$SCRATCH/gitrec/groups" ]
    while read -r pgid tpgid; do
        [ "$pgid" = "$ours" ] && [ "$tpgid" = "$ours" ] || { echo "git in group $pgid, foreground $tpgid (ours $ours)" >&2; false; }
    done <"$SCRATCH/gitrec/groups"
    assert_terminal_restored
}

# Any board row, whatever the folder's name: the step and the time since it started.
any_board_lines() { grep -cE ' (starting|version|validate|init|plan|apply|dns) +[0-9]+\.[0-9]s$' <<<"$1" || true; }

@test "Ctrl-C at --jobs 3: every row of the board says stopping at once, and the board goes when they end" {
    make_jobs_repo 3 0
    run_tfrunner "${ARGS[@]}" --folder-indexes 99  # the clone
    use_fake terraform
    mkdir -p "$SCRATCH/barrier.d"
    export FAKE_TF_RECORD="$SCRATCH" FAKE_TF_SLEEP=60 FAKE_TF_SLEEP_ARGS="apply -parallelism=10"
    export FAKE_TF_BARRIER="$SCRATCH/barrier.d" FAKE_TF_BARRIER_COUNT=3
    export FAKE_TF_SHUTDOWN_UNTIL="$SCRATCH/release"
    tmux_run "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs 3 --apply
    for ((i = 0; i < 1200; i++)); do
        [ "$(cat "$SCRATCH/barrier" 2>/dev/null | wc -l)" = 3 ] && break
        sleep 0.1
    done
    tmux_wait_for "  f2  apply" 30
    screen="$(tmux_screen)"
    refute_screen_has "stopping"
    tmux_keys C-c
    # Each Terraform got its SIGINT and is now finishing; none has ended.
    for ((i = 0; i < 1200; i++)); do
        [ "$(cat "$SCRATCH/sigint" 2>/dev/null | wc -l)" = 3 ] && break
        sleep 0.1
    done
    tmux_wait_for "apply    stopping " 30
    screen="$(tmux_screen)"
    [ "$(grep -cE '^  f[0-9]  apply    stopping [0-9]' <<<"$screen")" = 3 ] || { echo "$screen" >&2; false; }
    touch "$SCRATCH/release"
    tmux_wait_exit 60
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    screen="$(tmux_screen -J -S -400)"
    [ "$(grep -cE '^  f[0-9]  apply    stopping [0-9]' <<<"$screen")" = 0 ] || { echo "the board stayed:" >&2; echo "$screen" >&2; false; }
    [ "$(wc -l <"$SCRATCH/sigint")" = 3 ]  # one SIGINT each, no more
    assert_terminal_restored
}

@test "--jobs 12 on a 10-row pane: the board keeps to 9 rows, sums up the rest, and the scrollback keeps every block" {
    make_jobs_repo 12 60
    tmux_run -y 10 "$TFRUNNER" "${ARGS[@]}" --select 'f*' --jobs 12 --apply --auto-approve
    for i in $(seq 0 11); do wait_for_file "$SCRATCH/met/f$i" 300; done
    tmux_wait_for "… and 4 more running" 60
    screen="$(tmux_screen)"
    [ "$(any_board_lines "$screen")" = 8 ] || { echo "$screen" >&2; false; }
    touch "$SCRATCH/release"
    tmux_wait_exit 300
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    screen="$(tmux_screen -J -S -)"
    # No stale board row pushed a finished block out: all twelve are there, and no row.
    [ "$(grep -c 'Apply complete! Resources: 1 added' <<<"$screen")" = 12 ] || { echo "$screen" >&2; false; }
    [ "$(any_board_lines "$screen")" = 0 ] || { echo "$screen" >&2; false; }
    refute_screen_has "more running"
    assert_terminal_restored
}

@test "a 30-character CJK name on a 40-column pane: board rows never wrap, none stays behind" {
    name="$(printf '\u30c6%.0s' $(seq 30))"
    mkdir -p "$SCRATCH/src/$name" "$SCRATCH/src/plain"
    echo 'resource "terraform_data" "x" {}' >"$SCRATCH/src/$name/main.tf"
    echo 'resource "terraform_data" "x" {}' >"$SCRATCH/src/plain/main.tf"
    ARGS=(--repo-url "$(make_repo "$SCRATCH/src" cjk)" --working-dir "$SCRATCH/ws")
    use_fake terraform
    # Both applies wait for each other, then work a while with the board redrawn meanwhile.
    mkdir -p "$SCRATCH/barrier.d"
    export FAKE_TF_RECORD="$SCRATCH" FAKE_TF_SLEEP_ARGS="apply -parallelism=10 -auto-approve"
    export FAKE_TF_BARRIER="$SCRATCH/barrier.d" FAKE_TF_BARRIER_COUNT=2 FAKE_TF_SLEEP=6
    tmux_run -x 40 env LANG=C.UTF-8 "$TFRUNNER" "${ARGS[@]}" --select '*' --jobs 2 --apply --auto-approve
    wait_for_file "$SCRATCH/barrier" 120
    # Board rows are indented; the name, cut to whole characters, takes the 39 columns a row
    # may have: 2 + 18 times 2, then blanks.
    tmux_wait_for "  ${name:0:18}" 30
    screen="$(tmux_screen)"
    [ "$(grep -cE "^  (${name:0:18}|plain) *\$" <<<"$screen")" = 2 ] || { echo "$screen" >&2; false; }
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    screen="$(tmux_screen -S -)"
    [ "$(grep -cE '^  (\S|$)' <<<"$screen")" = 0 ] || { echo "rows stayed:" >&2; echo "$screen" >&2; false; }
    assert_terminal_restored
}
