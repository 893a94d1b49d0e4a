#!/usr/bin/env bats
# The folder that runs is the folder the operator chose, also when the clone's tree changes
# between the choice and the run flow's rescan. The change is made while the run waits at
# its action menu, the last moment before the rescan.

load ../lib/helpers

setup() {
    common_setup
    mkdir -p "$SCRATCH/src/alpha" "$SCRATCH/src/bravo"
    for name in alpha bravo; do
        printf 'resource "terraform_data" "%s" {}\n' "$name" >"$SCRATCH/src/$name/main.tf"
    done
    remote="$(make_repo "$SCRATCH/src" twins)"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 99  # the clone
    clone="$SCRATCH/ws/twins"
    first="$(ls -U "$clone" | grep -vx .git | head -1)"  # index 0: the walk follows this listing
    second="$([ "$first" = alpha ] && echo bravo || echo alpha)"
}
teardown() { common_teardown; }

# run_answering ANSWERS_FUNCTION ARGS...: runs the program with its standard input on a FIFO
# that ANSWERS_FUNCTION writes to (with `answer`) as the prompts appear.
run_answering() {
    local answers="$1"
    shift
    mkfifo "$SCRATCH/answers"
    "$TFRUNNER" "$@" <"$SCRATCH/answers" >"$SCRATCH/.stdout" 2>"$SCRATCH/.stderr" &
    local pid=$!
    exec {answers_fd}>"$SCRATCH/answers"
    "$answers"
    exec {answers_fd}>&-
    set +e; wait "$pid"; status=$?; set -e
    out="$(cat "$SCRATCH/.stdout")"
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
}
answer() { printf '%s\n' "$1" >&"$answers_fd"; }

@test "a folder shifted in before the chosen one: the chosen folder runs, by name, with a warning" {
    skip_without_terraform
    shift_in_then_plan() {
        wait_for_text "$SCRATCH/.stdout" "Choose a service (0 to cancel): "
        mkdir "$clone/$first/shifted"
        echo 'resource "terraform_data" "shifted" {}' >"$clone/$first/shifted/main.tf"
        answer 4
    }
    run_answering shift_in_then_plan --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 1
    assert_status 0
    assert_log_line "INFO - Running folder 1: $second"
    assert_log_line "WARNING - Folder $second moved from index 1 to 2 since it was chosen; running it by its name"
    assert_log_line "INFO - Selected folder: $second"
    assert_log_line "INFO - Folder path: $clone/$second"
    refute_log_line "INFO - Selected folder: $first/shifted"
    assert_log_line "INFO - Plan completed successfully (no apply)"
    [ ! -e "$clone/$first/shifted/.terraform" ]
}

@test "the folder ticked at the menu is gone before the rescan: nothing runs, status 1" {
    remove_then_plan() {
        wait_for_text "$SCRATCH/.stdout" "Select folder to run Terraform plan (0 to cancel): "
        answer 2
        wait_for_text "$SCRATCH/.stdout" "Choose a service (0 to cancel): "
        rm -rf "${clone:?}/$second"
        answer 4
    }
    run_answering remove_then_plan --repo-url "$remote" --working-dir "$SCRATCH/ws"
    assert_status 1
    [ "$(grep -E '^(ERROR|WARNING) - ' <<<"$err" | grep -v 'ncurses')" = "ERROR - Folder $second was chosen but is no longer in the repository
ERROR - Invalid folder selection
ERROR - Terraform flow failed" ]
    [ -z "$(log_lines_matching '^INFO - Selected folder')" ]
}
