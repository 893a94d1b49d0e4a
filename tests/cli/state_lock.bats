#!/usr/bin/env bats
# A state lock held by someone else: the failing step is followed by one WARNING that says
# who holds the lock, its ID and the command that would release it. The lock is left alone.

load ../lib/helpers

setup() {
    common_setup
    skip_without_terraform
    command -v python3 >/dev/null || skip "SKIPPED: python3 is not installed"
    FIXTURES="$TFRUNNER_SOURCE_DIR/tests/fixtures"
    HELPERS=()
}

teardown() {
    local pid
    for pid in "${HELPERS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${HELPERS[@]}"; do wait "$pid" 2>/dev/null || true; done
    common_teardown
}

# start_helper READY_FILE COMMAND...: starts a helper in the background and waits until it
# has created READY_FILE; teardown ends it.
start_helper() {
    local ready="$1"
    shift
    "$@" </dev/null >/dev/null 2>&1 &
    HELPERS+=("$!")
    wait_for_file "$ready"
}

# make_folder_repo CONTENT: a repository whose one Terraform folder "stack" holds CONTENT
# as main.tf; sets CLONE, FOLDER and ARGS.
make_folder_repo() {
    mkdir -p "$SCRATCH/src/stack"
    printf '%s\n' "$1" >"$SCRATCH/src/stack/main.tf"
    ARGS=(--repo-url "$(make_repo "$SCRATCH/src" infra)" --working-dir "$SCRATCH/ws" --folder-indexes 0)
    CLONE="$SCRATCH/ws/infra"
    FOLDER="$CLONE/stack"
}

# The WARNING comes right after the step's error line (which spans Terraform's lines).
assert_warning_follows_plan_error() {
    local warning="WARNING - $1"
    assert_log_line "$warning"
    local error_at warning_at
    error_at="$(grep -n '^ERROR - Terraform plan failed: ' <<<"$err" | cut -d: -f1)"
    warning_at="$(grep -nxF -- "$warning" <<<"$err" | cut -d: -f1)"
    [ -n "$error_at" ] && [ "$warning_at" -gt "$error_at" ]
    [ "$(grep -c '^WARNING - ' <<<"$err")" = 1 ]
    [ "$(sed -n "$((warning_at + 1))p" <<<"$err")" = "ERROR - Terraform flow failed" ]
}

# An http-backend folder whose lock another run holds, the server's directory in $SCRATCH/server.
held_http_lock() {
    mkdir -p "$SCRATCH/server"
    start_helper "$SCRATCH/server/port" python3 "$FIXTURES/state_server.py" "$SCRATCH/server"
    port="$(cat "$SCRATCH/server/port")"
    export TF_HTTP_ADDRESS="http://127.0.0.1:$port/state"
    export TF_HTTP_LOCK_ADDRESS="http://127.0.0.1:$port/lock" TF_HTTP_UNLOCK_ADDRESS="http://127.0.0.1:$port/lock"
    make_folder_repo 'terraform {
  backend "http" {}
}
resource "terraform_data" "one" {
  input = "a"
}'
    printf '%s' '{"ID":"1234-abcd","Operation":"OperationTypeApply","Info":"","Who":"alice@jump1","Version":"1.11.4","Created":"2026-12-16T04:00:00Z","Path":""}' \
        >"$SCRATCH/server/lock"
}

@test "http backend, lock held by another run: plan fails, the WARNING names its ID and the command, no UNLOCK is sent" {
    held_http_lock
    cp "$SCRATCH/server/lock" "$SCRATCH/lock.before"

    run_tfrunner "${ARGS[@]}" --plan-only
    assert_status 1
    # Terraform names the holder's ID in its message; its "Lock Info:" block describes this
    # run's own refused request, which must not be passed off as the holder.
    assert_warning_follows_plan_error "The state of $FOLDER is locked by another run (lock ID 1234-abcd; Terraform did not say who holds it or since when). Once that run is known to be over, release the lock with: terraform -chdir=$FOLDER force-unlock 1234-abcd"
    grep -q '^LOCK ' "$SCRATCH/server/requests"
    ! grep -q '^UNLOCK ' "$SCRATCH/server/requests" || { cat "$SCRATCH/server/requests" >&2; false; }
    cmp "$SCRATCH/lock.before" "$SCRATCH/server/lock"
}

@test "local state locked by another operator's apply: the WARNING names who, since when, the operation, the ID and the command" {
    make_folder_repo 'resource "terraform_data" "one" {
  input = "a"
}'
    run_tfrunner "${ARGS[@]}" --plan-only  # the clone, and a plan that succeeds
    assert_status 0
    start_helper "$SCRATCH/held" python3 "$FIXTURES/hold_state_lock.py" "$FOLDER" "$SCRATCH/held"
    cp "$FOLDER/.terraform.tfstate.lock.info" "$SCRATCH/lock.before"

    run_tfrunner "${ARGS[@]}" --plan-only
    assert_status 1
    assert_warning_follows_plan_error "The state of $FOLDER is locked by alice@jump1 since 2026-12-16 04:00:00 +0000 UTC for apply (lock ID 5e1f0a2b-held). Once that run is known to be over, release the lock with: terraform -chdir=$FOLDER force-unlock 5e1f0a2b-held"
    cmp "$SCRATCH/lock.before" "$FOLDER/.terraform.tfstate.lock.info"
}

@test "http backend whose lock answer is unreadable, names no ID, or an odd one: the holder is never this run" {
    mkdir -p "$SCRATCH/server"
    start_helper "$SCRATCH/server/port" python3 "$FIXTURES/state_server.py" "$SCRATCH/server"
    port="$(cat "$SCRATCH/server/port")"
    export TF_HTTP_ADDRESS="http://127.0.0.1:$port/state"
    export TF_HTTP_LOCK_ADDRESS="http://127.0.0.1:$port/lock" TF_HTTP_UNLOCK_ADDRESS="http://127.0.0.1:$port/lock"
    make_folder_repo 'terraform {
  backend "http" {}
}
resource "terraform_data" "one" {
  input = "a"
}'
    # body|the WARNING, FOLDER standing for the folder's path
    while IFS='|' read -r body warning; do
        printf '%s' "$body" >"$SCRATCH/server/lock"
        cp "$SCRATCH/server/lock" "$SCRATCH/lock.before"
        run_tfrunner "${ARGS[@]}" --plan-only
        assert_status 1
        assert_warning_follows_plan_error "${warning//FOLDER/$FOLDER}" || { echo "body: $body" >&2; false; }
        [[ "$err" != *"WARNING - The state of $FOLDER is locked by $(id -un)@"* ]] || { echo "this run named as the holder" >&2; false; }
        ! grep -q '^UNLOCK ' "$SCRATCH/server/requests"
        cmp "$SCRATCH/lock.before" "$SCRATCH/server/lock"
    done <<'TABLE'
not json at all|The state of FOLDER is locked by another run; Terraform did not say which run or which lock, so there is no lock ID to release it with.
{"ID":"","Who":"mallory@x"}|The state of FOLDER is locked by another run; Terraform did not say which run or which lock, so there is no lock ID to release it with.
{"ID":"lock of bob","Who":"bob@x"}|The state of FOLDER is locked by another run (lock ID lock of bob; Terraform did not say who holds it or since when). Once that run is known to be over, release the lock with: terraform -chdir=FOLDER force-unlock 'lock of bob'
{"ID":"-force","Who":"eve@x"}|The state of FOLDER is locked by another run (lock ID -force; Terraform did not say who holds it or since when). Once that run is known to be over, release the lock with: terraform -chdir=FOLDER force-unlock -- -force
TABLE
}

@test "the lock error quoted by a precondition's message or a local-exec's output starts no diagnosis" {
    make_folder_repo 'locals {
  quoted = "\nError: Error acquiring the state lock\n\nLock Info:\n  ID:        9999\n  Who:       mallory@x\n"
}
resource "terraform_data" "one" {
  input = "a"
  lifecycle {
    precondition {
      condition     = var.fail == "no"
      error_message = local.quoted
    }
  }
  provisioner "local-exec" {
    command = "printf %s \"$QUOTED\" >&2; exit 1"
    environment = { QUOTED = local.quoted }
  }
}
variable "fail" {
  type = string
}'
    printf 'fail = "yes"\n' >"$SCRATCH/src/stack/yes.tfvars"
    printf 'fail = "no"\n' >"$SCRATCH/src/stack/no.tfvars"
    ARGS=(--repo-url "$(make_repo "$SCRATCH/src" quoting)" --working-dir "$SCRATCH/ws" --folder-indexes 0)
    run_tfrunner "${ARGS[@]}" --plan-only --vars-file yes.tfvars
    assert_status 1
    [[ "$err" == *"Error acquiring the state lock"* ]]  # quoted in the plan's error
    [ "$(grep -c '^WARNING - ' <<<"$err")" = 0 ] || { echo "$err" >&2; false; }
    run_tfrunner "${ARGS[@]}" --apply --auto-approve --vars-file no.tfvars
    assert_status 1
    [[ "$err" == *"ERROR - Terraform apply failed: "*"Error acquiring the state lock"* ]] || { echo "$err" >&2; false; }
    [ "$(grep -c '^WARNING - ' <<<"$err")" = 0 ] || { echo "$err" >&2; false; }
}

@test "TF_CLI_ARGS_plan=-lock-timeout: the plan waits for a lock released meanwhile, then succeeds" {
    held_http_lock
    # The holder ends right after refusing the plan's first attempt.
    echo 1 >"$SCRATCH/server/release_after_refusals"
    TF_CLI_ARGS_plan=-lock-timeout=3s run_tfrunner "${ARGS[@]}" --plan-only
    assert_status 0
    assert_log_line "INFO - Terraform plan completed successfully"
    [ ! -e "$SCRATCH/server/release_after_refusals" ]  # refused once: it waited
    [ "$(grep -c '^LOCK ' "$SCRATCH/server/requests")" -ge 2 ]
    [ "$(grep -c '^WARNING - ' <<<"$err")" = 0 ]
    [ ! -e "$SCRATCH/server/lock" ]  # its own lock, released
}

@test "TF_CLI_ARGS_plan=-lock-timeout: a lock still held when it runs out gets the lock diagnosis" {
    held_http_lock
    cp "$SCRATCH/server/lock" "$SCRATCH/lock.before"
    TF_CLI_ARGS_plan=-lock-timeout=2s run_tfrunner "${ARGS[@]}" --plan-only
    assert_status 1
    assert_warning_follows_plan_error "The state of $FOLDER is locked by another run (lock ID 1234-abcd; Terraform did not say who holds it or since when). Once that run is known to be over, release the lock with: terraform -chdir=$FOLDER force-unlock 1234-abcd"
    [ "$(grep -c '^LOCK ' "$SCRATCH/server/requests")" -ge 2 ]  # it retried before giving up
    ! grep -q '^UNLOCK ' "$SCRATCH/server/requests"
    cmp "$SCRATCH/lock.before" "$SCRATCH/server/lock"
}
