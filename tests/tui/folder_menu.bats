#!/usr/bin/env bats
# The folder menu through the real program: a local repository with two Terraform folders,
# the checkbox dialog in a real terminal, and the text menu when no dialog can be shown.

load ../lib/helpers
load ../lib/tmux_helpers

setup() {
    common_setup
    tmux_setup
    mkdir -p "$SCRATCH/tree/net" "$SCRATCH/tree/app"
    echo 'terraform {}' > "$SCRATCH/tree/net/main.tf"
    echo 'terraform {}' > "$SCRATCH/tree/app/main.tf"
    REPO="$(make_repo "$SCRATCH/tree" infra)"
    ARGS=(--repo-url "$REPO" --working-dir "$SCRATCH/ws")
}

teardown() {
    tmux_teardown
    common_teardown
}

@test "the folder dialog lists the clone's folders; Cancel ends the run with status 0" {
    tmux_run "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_for "Terraform Folder Selection"
    screen="$(tmux_screen)"
    assert_screen_has "[ ] net (main.tf)"
    assert_screen_has "[ ] app (main.tf)"
    assert_screen_has "[ ] Cancel operation"
    tmux_keys Space Tab Tab Enter
    tmux_wait_exit
    [ "$status" -eq 0 ]
    assert_log_line "INFO - Operation cancelled by user"
    refute_log_line "INFO - Falling back to basic input method"
    refute_screen_has "TERRAFORM FOLDERS AVAILABLE"
    assert_terminal_restored
}

@test "Ctrl-Z in the folder dialog suspends the job with the terminal restored; after fg the dialog is back and works" {
    # An interactive shell with job control, as an operator has.
    tmux_run env PS1='$ ' bash --norc --noprofile -i
    wait_for_file "$SCRATCH/pane.pid"
    tmux_keys "$(printf '%q ' "$TFRUNNER" "${ARGS[@]}") 2>$SCRATCH/run.err" Enter
    tmux_wait_for "Terraform Folder Selection" 20
    tmux_keys C-z
    wait_for_text "$SCRATCH/pane.err" "Stopped" 20  # the shell's own words go there
    # Given back as it was: the shell's prompt, line input and echo on.
    tty="$(tm display -p '#{pane_tty}')"
    stty -a -F "$tty" | grep -qw icanon
    stty -a -F "$tty" | grep -qw echo
    tmux_keys fg Enter
    tmux_wait_for "[ ] net (main.tf)" 20
    # The dialog takes keys again: Cancel.
    tmux_keys Tab Tab Enter
    wait_for_text "$SCRATCH/run.err" "INFO - Operation cancelled by user" 30
    tmux_keys exit Enter
}

@test "ticking Cancel operation beside a folder cancels the run" {
    tmux_run "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_for "[ ] Cancel operation"
    tmux_keys Space End Space Enter
    tmux_wait_exit
    [ "$status" -eq 0 ]
    assert_log_line "INFO - Operation cancelled by user"
}

@test "Ctrl-C in the folder dialog ends the run with status 1 and a sane terminal" {
    tmux_run "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_for "[ ] net (main.tf)"
    tmux_keys Down Space C-c
    tmux_wait_exit
    [ "$status" -eq 1 ]
    assert_log_line "INFO - Operation cancelled by user"
    refute_log_line "INFO - Falling back to basic input method"
    refute_screen_has "Terraform Folder Selection"
    assert_terminal_restored
}

@test "with standard input piped the text menu takes the dialog's place" {
    tmux_run bash -c 'printf "x\n0\n" | "$0" "$@"' "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_exit
    [ "$status" -eq 0 ]
    assert_log_line "ERROR - Error in ncurses menu: standard input is not a terminal"
    assert_log_line "INFO - Falling back to basic input method"
    assert_log_line "INFO - Operation cancelled by user"
    assert_screen_has "TERRAFORM FOLDERS AVAILABLE"
    assert_screen_has "0. Cancel operation"
    assert_screen_has "Please enter a valid number"
    refute_screen_has "Terraform Folder Selection"
}

@test "with TERM unset the text menu takes the dialog's place and Ctrl-C cancels it" {
    tmux_run env -u TERM "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_for "Select folder to run Terraform plan (0 to cancel):"
    tmux_keys 7 Enter
    tmux_wait_for "Please enter a number between 1 and 2"
    tmux_keys C-c
    tmux_wait_exit
    # Ctrl-C at the text menu's prompt is a cancel of the menu, not an interrupt of the run.
    [ "$status" -eq 0 ]
    assert_log_line "ERROR - Error in ncurses menu: TERM is not set, so the terminal type is unknown"
    assert_log_line "INFO - Falling back to basic input method"
    assert_log_line "INFO - Operation cancelled by user"
    assert_screen_has "Operation cancelled by user"
    assert_terminal_restored
}

@test "a TERM the database does not know: the start-up notice, then the text menu at once" {
    tmux_run env TERM=no-such-terminal "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_for "(0 to cancel):"
    screen="$(tmux_screen)"
    [ "$(head -n 1 <<<"$screen")" = "ncurses not installed. Please install with: sudo apt-get install ncurses-term" ]
    tmux_keys 0 Enter
    tmux_wait_exit
    [ "$status" -eq 0 ]
    assert_log_line "ERROR - ncurses not available, falling back to basic input"
    refute_log_line "INFO - Falling back to basic input method"
    assert_log_line "INFO - Operation cancelled by user"
}

@test "the end of standard input at the text menu's prompt cancels instead of looping" {
    run_tfrunner "${ARGS[@]}"
    assert_status 0
    assert_log_line "ERROR - Error in ncurses menu: standard input is not a terminal"
    assert_log_line "INFO - Operation cancelled by user"
    [ "$(grep -c 'Select folder to run Terraform plan' <<<"$out")" -eq 1 ]
}

@test "a line break in a folder name shows escaped on its own dialog row" {
    mkdir -p "$SCRATCH/odd/two"$'\n'"lines"
    echo 'terraform {}' >"$SCRATCH/odd/two"$'\n'"lines/main.tf"
    tmux_run "$TFRUNNER" --repo-url "$(make_repo "$SCRATCH/odd" odd)" --working-dir "$SCRATCH/ws"
    tmux_wait_for "[ ] Cancel operation"
    screen="$(tmux_screen)"
    # The folder's row, then Cancel's row right below it: no row was broken or overwritten.
    row="$(grep -F '[ ] two' <<<"$screen")"
    next="$(grep -A1 -F '[ ] two' <<<"$screen" | tail -n 1)"
    [[ "$row" == *'[ ] two\nlines (main.tf)'* ]] || { echo "$screen" >&2; false; }
    [[ "$next" == *'[ ] Cancel operation'* ]] || { echo "$screen" >&2; false; }
    [ "$(grep -c 'lines' <<<"$screen")" -eq 1 ]
    tmux_keys Escape
    tmux_wait_exit
    [ "$status" -eq 0 ]
}

@test "keys typed before the folder dialog shows are discarded: an early Enter confirms nothing" {
    tmux_run_typed_ahead Enter "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_for "[ ] Cancel operation"
    # A key typed now still works, so the Enter ahead of it was dropped, not just slow.
    tmux_keys Space
    tmux_wait_for "[x] "
    tmux_keys Escape
    tmux_wait_exit
    [ "$status" -eq 0 ]
    assert_log_line "INFO - Operation cancelled by user"
    assert_terminal_restored
}
