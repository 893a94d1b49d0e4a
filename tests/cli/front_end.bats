#!/usr/bin/env bats
# The front end's ways out that come before any Terraform work: help, usage errors, the
# sample file, option conflicts, settings, repository sync, discovery and index checks.

load ../lib/helpers

setup() { common_setup; }
teardown() { common_teardown; }

@test "help goes to stdout with status 0 and nothing else happens" {
    run_tfrunner --apply --help --bogus
    assert_status 0
    [[ "$out" == "usage: tfrunner [-h] [-V] [--repo-url REPO_URL]"* ]]
    [[ "$out" == *"  -L, --launcher"*"Executed by launcher"* ]]
    [ -z "$err" ]
}

# Which arguments are usage errors, and their messages, is the unit table's; here is what the
# operator sees of one.
@test "a usage error prints the usage and the message on stderr with status 2 before anything runs" {
    run_tfrunner --repo-url "$SCRATCH/nowhere.git" --working-dir "$SCRATCH/ws" --jobs 0
    assert_status 2
    [ -z "$out" ]
    [[ "$err" == "usage: tfrunner [-h]"*$'\n'"tfrunner: error: argument --jobs: invalid value: '0' (a whole number from 1 to 64)" ]]
    [ ! -e "$SCRATCH/ws" ]
}

@test "--create-env writes the sample once, ignores conflicts, and refuses to overwrite" {
    run_tfrunner --create-env --apply --destroy --cleanup
    assert_status 0
    [ "$err" = "INFO - Created sample .env file. Please update with your repository details." ]
    [ "$(sed -n 1p .env)" = "# Terraform Repository Configuration" ]
    [ "$(sed -n 3,4p .env)" = $'BRANCH=main\nWORKING_DIR=/tmp/terraform-workspace' ]
    [ "$(stat -c %a .env)" = "600" ]
    cp .env before
    run_tfrunner --create-env
    assert_status 1
    [ "$err" = "INFO - .env file already exists" ]
    cmp .env before
}

@test "option conflicts stop with status 1 and never clean up" {
    mkdir -p "$SCRATCH/ws/keep"
    run_tfrunner --apply --destroy --plan-only --cleanup --working-dir "$SCRATCH/ws" --repo-url x
    assert_status 1
    [ "$err" = "ERROR - Cannot specify both --apply and --destroy" ]
    run_tfrunner --destroy --plan-only --cleanup --working-dir "$SCRATCH/ws" --repo-url x
    assert_status 1
    [ "$err" = "ERROR - Cannot specify --destroy with --plan-only" ]
    [ -d "$SCRATCH/ws/keep" ]
}

@test "a missing repository URL stops after the configuration line" {
    mkdir -p "$SCRATCH/ws"
    run_tfrunner --cleanup --working-dir "$SCRATCH/ws" --repo-url ""
    assert_status 1
    [ "$err" = $'INFO - No .env file found, using defaults\nERROR - Repository URL must be specified via .env file or --repo-url argument' ]
    [ -d "$SCRATCH/ws" ]
}

@test "settings come from the option, then the environment, then .env" {
    remote="$(make_example_repo)"
    printf 'REPO_URL=%s\nBRANCH=from-file\nWORKING_DIR=%s\n' "/nowhere.git" "$SCRATCH/from-file" > .env
    export REPO_URL="$remote"
    run_tfrunner --branch main --folder-indexes 99
    assert_log_line "INFO - Loaded configuration from .env"
    assert_log_line "INFO - Using repository: $remote"
    assert_log_line "INFO - Using branch: main"
    [ -d "$SCRATCH/from-file/example/.git" ]
}

@test "an unreadable .env is a failure before the run, on stderr, status 1" {
    mkdir .env
    run_tfrunner --repo-url x
    assert_status 1
    [ "$err" = "tfrunner: cannot read .env: Is a directory" ]
}

@test ".env that is a device, a FIFO or larger than 1 MiB is refused at once; 1 MiB loads" {
    bound_runs 30
    ln -s /dev/zero .env
    run_tfrunner --repo-url x
    not_hung_or_crashed
    assert_status 1
    [ "$err" = "tfrunner: cannot read .env: it is a character device, not a regular file" ]

    rm .env && mkfifo .env  # nobody writes: opening it must not wait
    run_tfrunner --repo-url x
    not_hung_or_crashed
    assert_status 1
    [ "$err" = "tfrunner: cannot read .env: it is a FIFO, not a regular file" ]

    rm .env
    { echo "REPO_URL=/nowhere.git"; head -c $((1024 * 1024 - 22)) /dev/zero | tr '\0' '#'; } >.env
    [ "$(stat -c %s .env)" -eq $((1024 * 1024)) ]
    run_tfrunner --working-dir "$SCRATCH/ws" --folder-indexes 0
    assert_status 1
    assert_log_line "INFO - Using repository: /nowhere.git"
    echo "#" >>.env
    run_tfrunner --repo-url x
    assert_status 1
    [ "$err" = "tfrunner: cannot read .env: it is larger than 1 MiB" ]
}

@test "a .env of 40,000 entries loads whole, the last line included" {
    bound_runs 60
    for i in $(seq 40000); do echo "TFR_VAR_$i=value-$i"; done >.env
    echo "REPO_URL=/nowhere.git" >>.env
    run_tfrunner --working-dir "$SCRATCH/ws" --folder-indexes 0
    not_hung_or_crashed
    assert_status 1
    assert_log_line "INFO - Loaded configuration from .env"
    assert_log_line "INFO - Using repository: /nowhere.git"
}

@test "closed standard descriptors read as /dev/null: the folder menu meets the end of input" {
    remote="$(make_example_repo)"
    args=(--repo-url "$remote" --working-dir "$SCRATCH/ws")
    set +e
    timeout -k 5 60 "$TFRUNNER" "${args[@]}" 0<&- >"$SCRATCH/.stdout" 2>"$SCRATCH/.stderr"
    status=$?
    set -e
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
    not_hung_or_crashed
    assert_status 0
    assert_log_line "INFO - Operation cancelled by user"
    grep -qF "Select folder to run Terraform plan (0 to cancel): " "$SCRATCH/.stdout"

    # All three closed: nothing the program opens may stand in for them.
    set +e
    timeout -k 5 60 "$TFRUNNER" "${args[@]}" 0<&- 1>&- 2>&-
    status=$?
    set -e
    err=""
    not_hung_or_crashed
    assert_status 0
}

@test "clone, then pull twice, then see a pushed change" {
    remote="$(make_example_repo)"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 5
    assert_status 1
    assert_log_line "INFO - Using repository: $remote"
    assert_log_line "INFO - Cloning repository from $remote"
    assert_log_line "INFO - Repository cloned successfully"
    assert_log_line "ERROR - Invalid folder index. Valid range: 0-4"
    refute_log_line "INFO - Repository updated successfully"
    [ -d "$SCRATCH/ws/example/.git" ]

    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes -1
    assert_status 1
    expected=$'INFO - Repository already exists, pulling updates...\nINFO - Pulling updates from repository...\nINFO - Repository updated successfully\nINFO - Already up to date.\n\nINFO - Repository updated successfully\nERROR - Invalid folder index. Valid range: 0-4'
    [[ "$err" == *"$expected" ]]

    commit_to_repo example extra/main.tf 'resource "terraform_data" "x" {}'
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 6 -L
    [[ "$err" == *"Fast-forward"*"extra/main.tf"* ]]
    assert_log_line "ERROR - Invalid folder index. Valid range: 0-5"
}

@test "a failed pull is reported and --cleanup still removes the workspace" {
    remote="$(make_example_repo)"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 99
    rm -rf "$remote"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --cleanup --folder-indexes 0
    assert_status 1
    [[ "$err" == *$'ERROR - Failed to pull repository: fatal: '*"$remote"*$'\nERROR - Failed to pull repository updates\nINFO - Cleaning up '"$SCRATCH/ws"$'\nINFO - Cleanup completed' ]]
    [ ! -e "$SCRATCH/ws" ]
}

@test "a clone into a non-empty directory fails with git's words and removes nothing" {
    remote="$(make_example_repo)"
    mkdir -p "$SCRATCH/ws/example"
    echo mine > "$SCRATCH/ws/example/notes.txt"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws"
    assert_status 1
    [[ "$err" == *$'ERROR - Failed to clone repository: fatal: destination path \''"$SCRATCH/ws/example"$'\' already exists and is not an empty directory.\n\nERROR - Failed to clone repository' ]]
    [ "$(cat "$SCRATCH/ws/example/notes.txt")" = mine ]
}

@test "a working directory that is a plain file fails before git starts" {
    use_fake git
    export FAKE_GIT_DIR="$SCRATCH"
    echo data > "$SCRATCH/ws"
    run_tfrunner --repo-url /x/repo.git --working-dir "$SCRATCH/ws"
    assert_status 1
    assert_log_line "ERROR - Error cloning repository: cannot create directory '$SCRATCH/ws': Not a directory"
    assert_log_line "ERROR - Failed to clone repository"
    [ ! -e "$SCRATCH/argv" ]
}

@test "git missing from PATH is reported by clone" {
    mkdir "$SCRATCH/emptybin"
    RUN_PATH="$SCRATCH/emptybin" run_tfrunner --repo-url /x/repo.git --working-dir "$SCRATCH/ws"
    assert_status 1
    assert_log_line "ERROR - Error cloning repository: Command not found: 'git' is not on PATH"
}

@test "a repository without Terraform folders stops with status 1" {
    mkdir top && echo 'resource "terraform_data" "x" {}' > top/main.tf
    remote="$(make_repo top toponly)"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws"
    assert_status 1
    [[ "$err" == *$'INFO - Repository cloned successfully\nERROR - No Terraform folders found in repository' ]]
}

@test "a password in the repository URL never reaches the log" {
    # Port 9 on the loopback address refuses at once.
    run_tfrunner --repo-url "https://deploy:s3cr3t-token@127.0.0.1:9/org/infra.git" --working-dir "$SCRATCH/ws"
    assert_status 1
    assert_log_line "INFO - Using repository: https://deploy:***@127.0.0.1:9/org/infra.git"
    assert_log_line "INFO - Cloning repository from https://deploy:***@127.0.0.1:9/org/infra.git"
    assert_log_line "ERROR - Failed to clone repository"
    [[ "$err" != *s3cr3t-token* ]]
    [[ "$out" != *s3cr3t-token* ]]
}

@test "an unknown TERM gives the install notice first, even before the help" {
    TERM=tfrunner-no-such-terminal run_tfrunner --help
    assert_status 0
    [ "$(head -n 1 <<<"$out")" = "ncurses not installed. Please install with: sudo apt-get install ncurses-term" ]
    [ "$(sed -n 2p <<<"$out")" = "usage: tfrunner [-h] [-V] [--repo-url REPO_URL] [--branch BRANCH]" ]
    TERM=xterm run_tfrunner --help
    [[ "$out" == usage:* ]]
    env -u TERM "$TFRUNNER" --help | head -n 1 | grep -q '^usage:'
}

@test "SIGINT during a slow clone: git gets one SIGINT, cancelled, workspace removed" {
    use_fake git
    export FAKE_GIT_DIR="$SCRATCH" FAKE_GIT_MODE=slow
    signal_tfrunner INT "$SCRATCH/pid" --repo-url /x/repo.git --working-dir "$SCRATCH/ws" --cleanup
    assert_status 1
    [[ "$err" == *$'INFO - Cloning repository from /x/repo.git\nINFO - Operation cancelled by user\nINFO - Cleaning up '"$SCRATCH/ws"$'\nINFO - Cleanup completed' ]]
    [ "$(cat "$SCRATCH/sigint")" = INT ]
    ! kill -0 "$(cat "$SCRATCH/pid")" 2>/dev/null || false  # a bare `!` never fails a test
    [ ! -e "$SCRATCH/ws" ]
}

@test "SIGTERM (a cancelled CI job) during a slow pull: git gets one SIGTERM, run stops cleanly" {
    remote="$(make_example_repo)"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 99
    use_fake git
    export FAKE_GIT_DIR="$SCRATCH" FAKE_GIT_MODE=slow FAKE_GIT_ONLY=pull
    signal_tfrunner TERM "$SCRATCH/pid" --repo-url "$remote" --working-dir "$SCRATCH/ws"
    assert_status 1
    [[ "$err" == *$'INFO - Pulling updates from repository...\nINFO - Operation cancelled by user' ]]
    [ "$(cat "$SCRATCH/sigterm")" = TERM ]
    [ ! -e "$SCRATCH/sigint" ]
    ! kill -0 "$(cat "$SCRATCH/pid")" 2>/dev/null || false
}

@test "TFRUNNER_OUTPUT_LIMIT must be a whole number of MiB: anything else stops before any work" {
    for bad in abc 0 5x 1048577 -1 "1 2"; do
        TFRUNNER_OUTPUT_LIMIT="$bad" run_tfrunner --repo-url "$SCRATCH/nowhere.git" \
            --working-dir "$SCRATCH/ws" --plan-only
        assert_status 2
        [[ "$err" == *"ERROR - TFRUNNER_OUTPUT_LIMIT must be a whole number of MiB, 1 or more: '$bad'" ]]
        [ ! -e "$SCRATCH/ws" ]
    done
    # Blanks and a plus sign before the digits were always taken.
    for good in 1 " +2" 1048576; do
        TFRUNNER_OUTPUT_LIMIT="$good" run_tfrunner --repo-url "$SCRATCH/nowhere.git" \
            --working-dir "$SCRATCH/ws" --plan-only
        [ "$status" -ne 2 ]
        [[ "$err" != *"TFRUNNER_OUTPUT_LIMIT"* ]]
    done
}
