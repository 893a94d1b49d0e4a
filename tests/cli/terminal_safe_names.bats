#!/usr/bin/env bats
# Folder and file names come from the repository: written to the log or the text menu, a
# control character must show as a visible escape and never reach the terminal as such.
# Terraform's own output is the tool's and passes through unaltered.

load ../lib/helpers

setup() {
    common_setup
    export LC_ALL=C TERM=xterm
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH/record"
    mkdir -p "$FAKE_TF_RECORD"
    bound_runs 60
    ws="$SCRATCH/ws"
}
teardown() { common_teardown; }

# one_folder_repo NAME FILE: a repository whose only Terraform folder is NAME holding FILE.
one_folder_repo() {
    mkdir -p "$SCRATCH/src/$1"
    echo 'resource "terraform_data" "x" {}' >"$SCRATCH/src/$1/$2"
    remote="$(make_repo "$SCRATCH/src" names)"
}

@test "a name that retitles the terminal and clears the screen is logged as escapes" {
    one_folder_repo $'\e]0;owned\a\e[2J' main.tf
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 0 --plan-only
    assert_status 0
    assert_log_line 'INFO - Running folder 0: \x1b]0;owned\x07\x1b[2J'
    assert_log_line 'INFO - Selected folder: \x1b]0;owned\x07\x1b[2J'
    assert_log_line "INFO - Folder path: $ws/names/"'\x1b]0;owned\x07\x1b[2J'
    # Not one control byte in the log, and Terraform ran in the folder itself.
    if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$SCRATCH/.stderr"; then
        echo "a control byte reached the log" >&2
        false
    fi
    [ "$(cat "$FAKE_TF_RECORD/cwd")" = "$(cd "$ws/names" && pwd -P)/"$'\e]0;owned\a\e[2J' ]
}

@test "a name with a line break shows as one entry of the text menu, byte for byte" {
    one_folder_repo $'app\n2. prod-db (SAFE)' $'main\t\xc2\x9b.tf'
    run_tfrunner --repo-url "$remote" --working-dir "$ws"
    assert_status 0
    assert_log_line "INFO - Operation cancelled by user"
    rule="$(printf '=%.0s' {1..60})"
    expected="$(printf '%s\n' "" "$rule" "TERRAFORM FOLDERS AVAILABLE" "$rule" \
        '1. app\n2. prod-db (SAFE)' '   Files: main\t\xc2\x9b.tf' "" \
        "0. Cancel operation" "$rule" "Select folder to run Terraform plan (0 to cancel): ")"
    cmp "$SCRATCH/.stdout" <(printf '%s\n' "$expected")
}

@test "broken UTF-8 and C1 bytes in a name are escaped; printable UTF-8 is kept" {
    one_folder_repo $'caf\xc3\xa9 \x9b\xff\tx' main.tf
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 0 --plan-only
    assert_status 0
    assert_log_line $'INFO - Running folder 0: caf\xc3\xa9 \\x9b\\xff\\tx'
}
