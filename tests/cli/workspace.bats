#!/usr/bin/env bats
# The workspace belongs to one repository and to one run at a time, and a clean-up never
# takes the operator's own directories.

load ../lib/helpers

setup() {
    common_setup
    remote="$(make_example_repo)"
    ws="$SCRATCH/ws"
}
teardown() { common_teardown; }

@test "a clone of another repository is not pulled: both addresses named, status 1, nothing runs" {
    mkdir "$SCRATCH/team-b"
    git clone -q --bare "$remote" "$SCRATCH/team-b/example.git"
    other="$SCRATCH/team-b/example.git"
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 99
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH"

    run_tfrunner --repo-url "$other" --working-dir "$ws" --folder-indexes 0 --apply
    assert_status 1
    [[ "$err" == *$'INFO - Pulling updates from repository...\nERROR - Failed to pull repository: the clone in '"$ws/example has origin $remote, not $other. Use another working directory, or remove $ws/example so that the next run clones afresh"$'\nERROR - Failed to pull repository updates' ]]
    [ ! -e "$SCRATCH/calls" ]

    # Secrets in either address stay hidden.
    git -C "$ws/example" remote set-url origin "https://deploy:s3cr3t-a@127.0.0.1:9/team-a/example.git"
    run_tfrunner --repo-url "https://ci:s3cr3t-b@127.0.0.1:9/team-b/example.git" --working-dir "$ws" --folder-indexes 0
    assert_status 1
    assert_log_line "ERROR - Failed to pull repository: the clone in $ws/example has origin https://deploy:***@127.0.0.1:9/team-a/example.git, not https://ci:***@127.0.0.1:9/team-b/example.git. Use another working directory, or remove $ws/example so that the next run clones afresh"
    [[ "$err" != *s3cr3t* ]]
    [ ! -e "$SCRATCH/calls" ]
}

@test "the same repository spelt without .git, or from a relative path, is pulled" {
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 99
    for url in "${remote%.git}" "remotes/example.git"; do
        run_tfrunner --repo-url "$url" --working-dir "$ws" --folder-indexes 99
        assert_log_line "INFO - Repository updated successfully"
        assert_log_line "ERROR - Invalid folder index. Valid range: 0-4"
    done
}

@test "a URL ending in / still clones into the working directory itself: the lock file stays out of it" {
    for run in clone pull; do
        run_tfrunner --repo-url "$remote/" --working-dir "$ws" --folder-indexes 99
        assert_log_line "ERROR - Invalid folder index. Valid range: 0-4"
    done
    assert_log_line "INFO - Repository updated successfully"
    [ -d "$ws/.git" ] && [ ! -e "$ws/.tfrunner.lock" ] && [ ! -e "$ws.tfrunner.lock" ]
}

# start_slow_plan: a run whose plan works until its sleep is ended; sets $first to its pid.
start_slow_plan() {
    use_fake terraform
    FAKE_TF_RECORD="$SCRATCH" FAKE_TF_SLEEP=300 FAKE_TF_SLEEP_ARGS="plan -no-color" \
        "$TFRUNNER" --repo-url "$remote" --working-dir "$ws" --folder-indexes 0 --plan-only \
        >"$SCRATCH/first.out" 2>"$SCRATCH/first.err" </dev/null &
    first=$!
    wait_for_file "$SCRATCH/pid" 60
}

@test "a second run during a slow plan stops at once and removes nothing; the first run succeeds" {
    start_slow_plan
    bound_runs 60  # a second run that waited for the first would hang here
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 0 --apply --cleanup
    assert_status 1
    [ "$err" = "INFO - No .env file found, using defaults
INFO - Using repository: $remote
INFO - Using branch: main
ERROR - Another tfrunner run (pid $first) is using the working directory $ws; wait for it to end, or use another working directory" ]
    [ -f "$ws/example/apps/web/main.tf" ]

    kill "$(sed -n 2p "$SCRATCH/pids")"  # the plan's work ends
    set +e; wait "$first"; status=$?; set -e
    err="$(log_without_timestamps "$SCRATCH/first.err")"
    assert_status 0
    assert_log_line "INFO - Terraform flow completed successfully"
    [ "$(grep -c . "$SCRATCH/calls")" = 4 ]  # version, validation, init, plan: the first run's
    [ ! -e "$ws/.tfrunner.lock" ]
}

@test "--show-folders beside a running run lists the clone as it is, after one warning, without pulling" {
    start_slow_plan
    commit_to_repo example apps/later/main.tf 'locals {}'
    bound_runs 60  # a listing that waited for the lock would hang here
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --show-folders
    assert_status 0
    assert_log_line "WARNING - Another tfrunner run (pid $first) is using the working directory $ws; listing the clone as it is, without pulling"
    [ "$(grep -c 'WARNING' <<<"$err")" = 1 ]
    [[ "$err" != *"pulling updates"* ]]
    [[ "$out" == *"apps/web"* ]]
    [[ "$out" != *"apps/later"* ]]  # the commit pushed since was not pulled
    # With --cleanup the listing would remove the other run's clone: it stays refused.
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --show-folders --cleanup
    assert_status 1
    assert_log_line "ERROR - Another tfrunner run (pid $first) is using the working directory $ws; wait for it to end, or use another working directory"
    kill "$(sed -n 2p "$SCRATCH/pids")"
    wait "$first"
}

@test "the lock file of a killed run blocks no one" {
    start_slow_plan
    kill -KILL "$first"
    wait "$first" || true
    kill "$(sed -n 1p "$SCRATCH/pids")" "$(sed -n 2p "$SCRATCH/pids")"
    [ "$(cat "$ws/.tfrunner.lock")" = "$first" ]
    FAKE_TF_RECORD="$SCRATCH" run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 0 --plan-only
    assert_status 0
    assert_log_line "INFO - Terraform flow completed successfully"
}

@test "--cleanup never empties the current directory, its parent or the home directory; the status stands" {
    use_fake terraform
    mkdir "$SCRATCH/op"
    cd "$SCRATCH/op"
    printf 'REPO_URL=%s\n' "$remote" > .env
    echo mine > notes.txt
    while IFS='|' read -r wd reason; do
        run_tfrunner --working-dir "$wd" --folder-indexes 0 --plan-only --cleanup
        assert_status 0
        [[ "$err" == *$'INFO - Terraform flow completed successfully\nINFO - Cleaning up '"$wd"$'\nERROR - Error during cleanup: refusing to remove \''"$wd"\'": $reason" ]]
        [ -d "$wd/example/.git" ]
        [ ! -e "$wd/.tfrunner.lock" ]
    done <<TABLE
.|it is the current directory
..|it holds the current directory
$HOME|it is the home directory
TABLE
    [ "$(cat notes.txt)" = mine ] && [ -f .env ]
}

@test "a remote branch rolled back by a force-push: the pull fails naming both commits, nothing runs, nothing is reset" {
    mkdir -p "$SCRATCH/src/net"
    printf 'resource "terraform_data" "x" {\n  input = "GOOD"\n}\n' >"$SCRATCH/src/net/main.tf"
    remote="$(make_repo "$SCRATCH/src" rollback)"
    args=(--repo-url "$remote" --working-dir "$ws")
    run_tfrunner "${args[@]}" --show-folders
    commit_to_repo rollback net/main.tf 'resource "terraform_data" "x" { input = "BAD" }'
    run_tfrunner "${args[@]}" --show-folders
    bad="$(git -C "$ws/rollback" rev-parse HEAD)"
    git -C "$SCRATCH/work-rollback" reset -q --hard HEAD~1
    git -C "$SCRATCH/work-rollback" push -q -f "$remote" main
    good="$(git -C "$SCRATCH/work-rollback" rev-parse HEAD)"

    for run in "--select net --apply --auto-approve" "--changed --apply --auto-approve"; do
        # shellcheck disable=SC2086
        run_tfrunner "${args[@]}" $run
        assert_status 1
        [[ "$err" == *$'INFO - Pulling updates from repository...\nERROR - Failed to pull repository: the clone in '"$ws/rollback is at ${bad:0:12}, which origin/main (${good:0:12}) does not hold: the remote branch was moved back or rewritten, or the clone has commits of its own. Remove $ws/rollback so that the next run clones afresh, or reset the clone to the remote (git -C $ws/rollback reset --hard ${good:0:12})"$'\nERROR - Failed to pull repository updates' ]]
        refute_log_line "INFO - Repository updated successfully"
        [ -z "$(log_lines_matching 'Selected folder|Changed folder|Running terraform')" ]
        [ "$(git -C "$ws/rollback" rev-parse HEAD)" = "$bad" ]
        [ ! -e "$ws/rollback/net/.terraform" ]
    done

    # Once reset as the message says, the clone runs what the remote holds.
    git -C "$ws/rollback" reset -q --hard "${good:0:12}"
    run_tfrunner "${args[@]}" --select net --show-folders
    assert_status 0
    grep -q GOOD "$ws/rollback/net/main.tf"
}

@test "--wait-lock waits for the other run with a heartbeat and goes on once it ends; the limit and 0 stop with status 1" {
    start_slow_plan
    bound_runs 60
    # At 0 seconds the wait ends at once, and says so.
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 0 --plan-only --wait-lock=0
    assert_status 1
    assert_log_line "ERROR - Another tfrunner run (pid $first) is still using the working directory $ws after 0 seconds; gave up waiting (--wait-lock)"

    TFRUNNER_HEARTBEAT_SECONDS=1 "$TFRUNNER" --repo-url "$remote" --working-dir "$ws" --folder-indexes 0 \
        --plan-only --wait-lock >"$SCRATCH/second.out" 2>"$SCRATCH/second.err" </dev/null &
    second=$!
    wait_for_text "$SCRATCH/second.err" "Still waiting for the working directory $ws (pid $first)" 60
    grep -q "INFO - Another tfrunner run (pid $first) is using the working directory $ws; waiting up to 3600 seconds for it" "$SCRATCH/second.err"
    ! grep -q 'Running terraform' "$SCRATCH/second.err"
    kill "$(sed -n 2p "$SCRATCH/pids")"  # the first run's plan ends, and the run with it
    wait "$first"
    set +e; wait "$second"; status=$?; set -e
    err="$(log_without_timestamps "$SCRATCH/second.err")"
    assert_status 0
    grep -qE "^INFO - The working directory $ws is free; going on after [0-9.]+s$" <<<"$err"
    assert_log_line "INFO - Terraform flow completed successfully"
}
