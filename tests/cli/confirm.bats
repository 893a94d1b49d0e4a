#!/usr/bin/env bats
# --confirm where no terminal is needed or allowed: its refusals, and a reviewed plan-only run.
# The question itself is exercised in a real terminal (tests/tui/confirm.bats).

load ../lib/helpers

setup() {
    common_setup
    mkdir -p "$SCRATCH/src/app"
    printf 'resource "terraform_data" "one" {\n  input = "planned"\n}\n' >"$SCRATCH/src/app/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src" infra)"
    CLONE="$SCRATCH/ws/infra"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --folder-indexes 0)
}

teardown() { common_teardown; }

@test "--confirm with --auto-approve is a usage error, in any order and by prefix" {
    for options in "--confirm --auto-approve" "--auto-approve --confirm --apply" "--co --au"; do
        # shellcheck disable=SC2086 # the options are split on purpose
        run_tfrunner "${ARGS[@]}" $options
        assert_status 2
        [[ "$err" == *"error: argument --confirm: not allowed with argument --auto-approve"* ]] ||
            { echo "$options: $err" >&2; false; }
        [ ! -e "$SCRATCH/ws" ]
    done
    # One terminal cannot hold several reviews at once; --jobs 1 is the default and allowed.
    for options in "--confirm --jobs 2" "--jobs 8 --co"; do
        # shellcheck disable=SC2086 # the options are split on purpose
        run_tfrunner "${ARGS[@]}" $options
        assert_status 2
        [[ "$err" == *"error: argument --jobs: only 1 is allowed with argument --confirm"* ]] ||
            { echo "$options: $err" >&2; false; }
        [ ! -e "$SCRATCH/ws" ]
    done
    run_tfrunner "${ARGS[@]}" --confirm --jobs 1 --apply
    [[ "$err" == "ERROR - --confirm needs a terminal"* ]]
}

@test "--confirm without a terminal on standard input stops before any git work" {
    for action in --apply --destroy ""; do
        # shellcheck disable=SC2086 # an empty action is no argument
        run_tfrunner "${ARGS[@]}" --confirm $action
        assert_status 2
        [ "$err" = "ERROR - --confirm needs a terminal on standard input to ask before each apply" ] ||
            { echo "$action: $err" >&2; false; }
        [ ! -e "$SCRATCH/ws" ]
    done
}

@test "--confirm --plan-only needs no terminal: it shows the plan and names the folders with changes" {
    skip_without_terraform
    run_tfrunner "${ARGS[@]}" --confirm --plan-only
    assert_status 0
    [[ "$out" == *" 1 to add, 0 to change, 0 to destroy."* ]] || { echo "$out" >&2; false; }
    expected="INFO - Terraform plan completed successfully
INFO - Plan output:
INFO - Plan completed successfully (no apply)
INFO - Folders with changes: app
INFO - Terraform flow completed successfully"
    actual="$(log_lines_matching '^INFO - (Terraform plan|Plan|Folders|Terraform flow)')"
    [ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual") >&2; false; }
    # Nothing was applied, and no plan file stays behind.
    [ ! -e "$CLONE/app/terraform.tfstate" ]
    [ -z "$(find "$CLONE/app" -name '*.tfplan')" ]

    # Once another operator has applied it, the folder has nothing to change.
    (cd "$CLONE/app" && terraform apply -auto-approve >/dev/null)
    run_tfrunner "${ARGS[@]}" --confirm --plan-only
    assert_status 0
    assert_log_line "INFO - Folders with changes: none"
}

@test "a plan that crashes with status 2 is a failed plan, not changes: its error shown, the folder failed" {
    skip_without_terraform
    export REAL_TERRAFORM="$(command -v terraform)"
    # A stand-in that runs the real plan and then crashes as Go's runtime does.
    for crash in before-summary at-start; do
        PLAN_CRASH="$crash" RUN_PATH="$TFRUNNER_SOURCE_DIR/tests/fixtures/crashing_plan:$PATH" \
            run_tfrunner "${ARGS[@]}" --confirm --plan-only --json-report "$SCRATCH/report.json"
        assert_status 1
        [[ "$err" == *$'ERROR - Terraform plan failed: fatal error: out of memory\n\ngoroutine 1 [running]:'* ]] ||
            { echo "$crash: $err" >&2; false; }
        refute_log_line "INFO - Folders with changes: app"
        refute_log_line "INFO - Terraform plan completed successfully"
        [ "$(jq -r '.result, .folders[0].result, .folders[0].failed_step' "$SCRATCH/report.json")" = $'failed\nfailed\nplan' ]
    done
    # The real thing: Terraform under a memory limit dies in Go's runtime with status 2.
    command -v prlimit >/dev/null || skip "no prlimit"
    mkdir -p "$SCRATCH/limited"
    printf '#!/bin/sh\n[ "$1" = plan ] && exec prlimit --as=200000000 "$REAL_TERRAFORM" "$@"\nexec "$REAL_TERRAFORM" "$@"\n' \
        >"$SCRATCH/limited/terraform"
    chmod 755 "$SCRATCH/limited/terraform"
    RUN_PATH="$SCRATCH/limited:$PATH" run_tfrunner "${ARGS[@]}" --confirm --plan-only
    assert_status 1
    [[ "$err" == *"ERROR - Terraform plan failed: fatal error: "* ]] || { echo "$err" >&2; false; }
    refute_log_line "INFO - Folders with changes: app"
}
