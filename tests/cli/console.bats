#!/usr/bin/env bats
# What the operator's console promises: the version, colour that obeys, the help's width, the
# run's digest and report, and drift as an exit status.

load ../lib/helpers

setup() { common_setup; }
teardown() { common_teardown; }

# make_console_repo: folders "a-drift" (a resource to create), "b-error" (a plan that fails
# on an undeclared variable) and "clean" (nothing to change). Sets REMOTE and WS.
make_console_repo() {
    mkdir -p "$SCRATCH/src/a-drift" "$SCRATCH/src/b-error" "$SCRATCH/src/clean"
    printf 'resource "terraform_data" "x" {\n  input = "v"\n}\n' >"$SCRATCH/src/a-drift/main.tf"
    printf 'resource "terraform_data" "x" {\n  input = var.nope\n}\n' >"$SCRATCH/src/b-error/main.tf"
    printf 'locals {\n  a = 1\n}\n' >"$SCRATCH/src/clean/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src" console)"
    WS="$SCRATCH/ws"
}

@test "--version and -V print the version and the commit, and nothing runs" {
    local expected
    expected="$(sed -nE 's/^project\(tfrunner VERSION ([0-9.]+).*/\1/p' "$TFRUNNER_SOURCE_DIR/CMakeLists.txt")"
    for flag in --version -V --vers; do
        run_tfrunner "$flag" --apply --destroy --working-dir "$SCRATCH/ws"
        assert_status 0
        [[ "$out" =~ ^tfrunner\ ${expected//./\\.}(\ \(commit\ [0-9a-f]+(-dirty)?\))?$ ]]
        [ -z "$err" ]
        [ ! -e "$SCRATCH/ws" ]
    done
    # Built from this checkout: the commit named is one of its commits.
    if git -C "$TFRUNNER_SOURCE_DIR" rev-parse --show-toplevel >/dev/null 2>&1; then
        local commit="${out##*(commit }"
        commit="${commit%)}"
        git -C "$TFRUNNER_SOURCE_DIR" cat-file -e "${commit%-dirty}^{commit}"
    fi
}

@test "--help fits 80 columns when piped, and a usage error shows one short usage line" {
    run_tfrunner --help
    assert_status 0
    [ "$(awk 'length($0) > 80' <<<"$out")" = "" ]
    [[ "$out" == *"--no-color"*"--detailed-exitcode"* ]]
    run_tfrunner --bogus
    assert_status 2
    [ "$err" = $'usage: tfrunner [-h] [-V] [OPTION]...\ntfrunner: error: unrecognized arguments: --bogus' ]
}

@test "older prefixes keep their options: --de is --destroy, --v is --vars-file; --det needs --plan-only" {
    run_tfrunner --de --ap
    assert_status 1
    assert_log_line "ERROR - Cannot specify both --apply and --destroy"
    run_tfrunner --det --apply
    assert_status 2
    [[ "$err" == *"tfrunner: error: argument --detailed-exitcode: only allowed with --plan-only" ]]
    run_tfrunner --v
    assert_status 2
    [[ "$err" == *"tfrunner: error: argument --vars-file: expected one argument" ]]
}

@test "colour only to a terminal unless --force-color; --no-color wins, NO_COLOR yields to --force-color" {
    skip_without_terraform
    make_console_repo
    # "plain" or "coloured": the run's standard output, a file here, against what is expected.
    local how expected
    while IFS='|' read -r how expected; do
        case "$how" in
        default) run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select a-drift --plan-only ;;
        force) run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select a-drift --plan-only --force-color ;;
        force-env) NO_COLOR=1 run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select a-drift --plan-only --force-color ;;
        force-flag) run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select a-drift --plan-only --force-color --no-color ;;
        env) NO_COLOR=1 run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select a-drift --plan-only ;;
        flag) run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select a-drift --plan-only --no-color ;;
        esac
        assert_status 0
        if [ "$expected" = coloured ]; then
            grep -q $'\e\\[' "$SCRATCH/.stdout" || { echo "$how: no colour" >&2; false; }
        else
            [[ "$out" == *"Plan: 1 to add, 0 to change, 0 to destroy."* ]] || { echo "$how: $out" >&2; false; }
            ! grep -q $'\e' "$SCRATCH/.stdout" "$SCRATCH/.stderr" || { echo "$how: colour" >&2; false; }
        fi
    done <<'TABLE'
default|plain
force|coloured
force-env|coloured
force-flag|plain
env|plain
flag|plain
TABLE
}

@test "--detailed-exitcode: 0 without changes, 2 with, 1 when a folder errs (which wins), and who drifted" {
    skip_without_terraform
    make_console_repo
    run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select clean --plan-only --detailed-exitcode
    assert_status 0
    assert_log_line "INFO - No changes in any folder's plan"

    run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select a-drift --select clean --plan-only \
        --detailed-exitcode --json-report "$SCRATCH/drift.json"
    assert_status 2
    assert_log_line "INFO - Terraform flow completed successfully"
    assert_log_line "INFO - Changes in 1 folder's plan: a-drift"
    [[ "$out" == *$'\na-drift  plan_only  succeeded, changes '* ]]
    [ "$(jq -c '[.folders[] | [.name, .drifted]]' "$SCRATCH/drift.json")" = '[["a-drift",true],["clean",false]]' ]

    # Without the option the same drift is status 0, as it always was.
    run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select a-drift --plan-only
    assert_status 0

    run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select a-drift --select b-error --plan-only \
        --detailed-exitcode
    assert_status 1
    assert_log_line "ERROR - Terraform flow failed"
}

@test "the digest names each folder that did not succeed, with its step and first error line, then the totals" {
    skip_without_terraform
    make_console_repo
    run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select a-drift --select b-error --select clean \
        --plan-only --json-report "$SCRATCH/report.json"
    assert_status 1
    [ "$(tail -n 3 <<<"$out")" = "b-error: failed at plan: Error: Reference to undeclared input variable
clean: not run
Totals: 1 succeeded, 1 failed, 0 cancelled, 1 not run, 1 changed" ]

    # The report: the run's version, commit and settings, each folder's error and times.
    local commit
    commit="$(git -C "$WS/console" rev-parse HEAD)"
    [ "$(jq -r '.tfrunner_version' "$SCRATCH/report.json")" = "$("$TFRUNNER" --version | cut -d' ' -f2)" ]
    [ "$(jq -r '.commit, .workspace' "$SCRATCH/report.json")" = "$commit"$'\ndefault' ]
    [ "$(jq -c '.backend_config, .vars_files' "$SCRATCH/report.json")" = $'[]\n[]' ]
    jq -e '.folders[1].error | contains("Error: Reference to undeclared input variable")' "$SCRATCH/report.json"
    jq -e '.folders[1].error | contains("\u001b") | not' "$SCRATCH/report.json"
    jq -e '.folders[0].error == null and (.folders[0].started | test("Z$")) and (.folders[0].ended | test("Z$"))' "$SCRATCH/report.json"
    jq -e '.folders[2].started == null and .folders[2].ended == null' "$SCRATCH/report.json"

    commit_to_repo console dev.hcl 'path = "blue.tfstate"'
    commit_to_repo console clean/env.tfvars '# nothing to set'
    TF_WORKSPACE=blue run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select clean --plan-only \
        --create-workspace --vars-file none.tfvars --backend-config dev.hcl --tfvars env.tfvars --json-report "$SCRATCH/report.json"
    assert_status 0
    [ "$(jq -c '[.workspace, .backend_config, .vars_files]' "$SCRATCH/report.json")" = \
        '["blue",["dev.hcl"],["none.tfvars","env.tfvars"]]' ]
}

# make_slow_repo NAME...: folders of that name, each with a main.tf the fake needs not read.
# Sets REMOTE and WS.
make_slow_repo() {
    local name
    for name in "$@"; do
        mkdir -p "$SCRATCH/src/$name"
        printf 'locals {}\n' >"$SCRATCH/src/$name/main.tf"
    done
    REMOTE="$(make_repo "$SCRATCH/src" slow)"
    WS="$SCRATCH/ws"
}

@test "heartbeats: a long step logs that it is still running, live, and stops when it ends" {
    use_fake terraform
    make_slow_repo slow
    TFRUNNER_HEARTBEAT_SECONDS=1 FAKE_TF_RECORD="$SCRATCH" FAKE_TF_SLEEP=300 FAKE_TF_SLEEP_ARGS="plan -no-color" \
        "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$WS" --select slow --plan-only \
        >"$SCRATCH/.stdout" 2>"$SCRATCH/.stderr" </dev/null &
    local pid=$!
    # Standard output is a file: the plan says every period that it runs, while it runs.
    wait_for_text "$SCRATCH/.stderr" "INFO - Folder slow: plan running for 2s" 60
    kill "$(sed -n 2p "$SCRATCH/pids")"  # the plan's work ends
    set +e; wait "$pid"; status=$?; set -e
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
    assert_status 0
    assert_log_line "INFO - Folder slow: plan running for 1s"
    # None after the step: the heartbeat ended with it.
    [ -z "$(sed -n '/Plan completed successfully/,$p' <<<"$err" | grep 'running for')" ]
    # Every heartbeat names the folder, its step and the time.
    [ -z "$(grep 'running for' <<<"$err" | grep -Ev '^INFO - Folder slow: (version|validate|init|plan) running for [0-9]+s$')" ]
}

@test "heartbeats at --jobs 2 come live from both folders, not held in their blocks; Ctrl-C ends them" {
    use_fake terraform
    make_slow_repo one two
    bound_runs 120
    TFRUNNER_HEARTBEAT_SECONDS=1 FAKE_TF_SLEEP=300 FAKE_TF_SLEEP_ARGS="plan -no-color" \
        "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$WS" --select one --select two --jobs 2 --plan-only \
        >"$SCRATCH/.stdout" 2>"$SCRATCH/.stderr" </dev/null &
    local pid=$!
    wait_for_text "$SCRATCH/.stderr" "INFO - Folder one: plan running for 2s" 60
    wait_for_text "$SCRATCH/.stderr" "INFO - Folder two: plan running for 2s" 60
    kill -INT "$pid"
    set +e; wait "$pid"; status=$?; set -e
    not_hung_or_crashed
    [ "$status" -ne 0 ]
}

@test "heartbeats: none from steps shorter than the period; a period out of range is a minute" {
    use_fake terraform
    make_slow_repo quick
    # A period of a minute (the default, and what a bad knob falls back to) never fires here.
    for knob in "" 0 x 9999; do
        TFRUNNER_HEARTBEAT_SECONDS="$knob" run_tfrunner --repo-url "$REMOTE" --working-dir "$WS" --select quick --plan-only
        assert_status 0
        [ -z "$(grep 'running for' <<<"$err")" ]
    done
}

@test "Terraform's own extra arguments reach it through tfrunner: TF_CLI_ARGS_plan, _apply and _init" {
    skip_without_terraform
    mkdir -p "$SCRATCH/src/extra"
    printf 'variable "v" {\n  default = "default"\n}\nresource "terraform_data" "a" {\n  input = var.v\n}\nresource "terraform_data" "b" {\n  input = "b"\n}\nterraform {\n  backend "local" {}\n}\n' \
        >"$SCRATCH/src/extra/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src" extra)"
    local args=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select extra)
    export TF_CLI_ARGS_init='-backend-config=path=../extra.tfstate'
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    TF_CLI_ARGS_plan='-target=terraform_data.a -var=v=from-plan' run_tfrunner "${args[@]}" --plan-only --no-color
    assert_status 0
    [[ "$out" == *"Plan: 1 to add, 0 to change, 0 to destroy."* ]]
    [[ "$out" == *'input  = "from-plan"'* ]]
    [[ "$out" != *"terraform_data.b"* ]]

    TF_CLI_ARGS_apply='-target=terraform_data.a -var=v=from-apply' run_tfrunner "${args[@]}" --apply --auto-approve
    assert_status 0
    # The state is where init was told to keep it, and holds only the target, with the value.
    [ ! -e "$SCRATCH/ws/extra/extra/terraform.tfstate" ]
    [ "$(jq -r '.resources[] | "\(.name)=\(.instances[0].attributes.input.value)"' "$SCRATCH/ws/extra/extra.tfstate")" = "a=from-apply" ]
}
