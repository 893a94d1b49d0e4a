#!/usr/bin/env bats
# Whole runs from the command line to the exit status, with real git and real terraform on
# the bundled example repository, and a fake DNS tool.

load ../lib/helpers

setup() {
    common_setup
    skip_without_terraform
    remote="$(make_example_repo)"
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    export FAKE_HOSTRIG_STDOUT='registered 1 entry\n'
    # The clone and its folder list, in the order tfrunner lists them.
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 99
}
teardown() { common_teardown; }


@test "apply by flag: no dialog, no prompt, every step in order, the ticker, DNS, status 0" {
    worker="$(folder_index "$SCRATCH/ws/example" apps/worker)"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes "$worker" --apply
    assert_status 0
    path="$SCRATCH/ws/example/apps/worker"
    steps="$(grep -E '^(INFO|WARNING|ERROR) - ' <<<"$err" | grep -vE '^INFO - (Terraform version|Already|Using|No .env|Repository|Pulling)' | sed -E 's/in [0-9.]+ seconds$/in N seconds/')"
    expected="INFO - Running folder $worker: apps/worker
INFO - Selected folder: apps/worker
INFO - Folder path: $path
INFO - Found Terraform file: main.tf
INFO - Validating Terraform configuration...
INFO - Terraform configuration validation passed
INFO - Running terraform init...
INFO - Terraform init completed successfully
INFO - Running terraform plan...
INFO - Terraform plan completed successfully
INFO - Plan output:
INFO - Running terraform apply...
INFO - Terraform apply completed successfully in N seconds
INFO - Apply output:
INFO - Adding entries into DNS
INFO - Terraform flow completed successfully"
    [ "$steps" = "$expected" ] || { diff <(echo "$expected") <(echo "$steps"); false; }
    # The output is a file, not a terminal: a line at the apply's start and one at its end,
    # no rewritten line.
    [[ "$out" == *$'APPLY in progress...\nAPPLY ended after '[0-9]*$'s\n'* ]] ||
        { echo "no start and end line in:" >&2; cat -A <<<"$out" | head -40 >&2; false; }
    [[ "$out" != *$'\r'* ]] || { echo "carriage return in:" >&2; cat -A <<<"$out" >&2; false; }
    [[ "$out" == *"Apply complete! Resources: 1 added"* ]]
    [[ "$out" == *'DNS registration: args=["'"$FIXTURE_BIN"'/hostrig", "--action=pihole_add", "--confirm", "--once"] exit_status=0 stdout="registered 1 entry\n" stderr=""'* ]]
    [[ "$out" != *"Enter parallelism"* ]]
    [ "$(cat "$SCRATCH/calls")" = "--action=pihole_add --confirm --once" ]
    grep -q '"worker-01"' "$path/terraform.tfstate"
}

@test "plan-only with apply also set ends after the plan" {
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 0 --plan-only --apply
    assert_status 0
    assert_log_line "INFO - Plan completed successfully (no apply)"
    refute_log_line "INFO - Running terraform apply..."
    [[ "$out" == *"Plan:"* ]]
    [ ! -e "$SCRATCH/calls" ]
}

@test "apply then destroy: destroy shows no ticker and runs no DNS step" {
    web="$(folder_index "$SCRATCH/ws/example" apps/web)"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes "$web" --apply --auto-approve
    assert_status 0
    rm -f "$SCRATCH/calls"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes "$web" --destroy --auto-approve
    assert_status 0
    assert_log_line "INFO - Running terraform destroy..."
    grep -qE '^INFO - Terraform destroy completed successfully in [0-9]+\.[0-9]{2} seconds$' <<<"$err"
    assert_log_line "INFO - Destroy output:"
    [[ "$out" == *"Destroy complete! Resources: 1 destroyed."* ]]
    [[ "$out" != *"in progress"* ]]
    [ ! -e "$SCRATCH/calls" ]
}

@test "a variables file inside the folder reaches the plan" {
    dns="$(folder_index "$SCRATCH/ws/example" dns)"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes "$dns" --apply --auto-approve \
        --vars-file prod.tfvars
    assert_status 0
    [[ "$out" == *'zone = "prod.example.internal"'* ]]
}

@test "the action menu over a pipe: dismissed runs the plan only and ends quietly" {
    printf '0\n' > "$SCRATCH/answers"
    RUN_STDIN="$SCRATCH/answers" run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 0
    assert_status 0
    [[ "$out" == *"SELECT ONE SERVICE"*"Choose a service (0 to cancel): "* ]]
    assert_log_line "INFO - Terraform plan completed successfully"
    refute_log_line "INFO - Plan completed successfully (no apply)"
    refute_log_line "INFO - Running terraform apply..."
    assert_log_line "INFO - Terraform flow completed successfully"
}

@test "a failing apply is followed by DNS and fails the run" {
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH" FAKE_TF_EXIT_apply=1
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 0 --apply
    assert_status 1
    assert_log_line "ERROR - Terraform apply failed: Error: apply failed"
    assert_log_line "INFO - Adding entries into DNS"
    assert_log_line "ERROR - Terraform flow failed"
    refute_log_line "INFO - Terraform flow completed successfully"
    [ "$(cat "$SCRATCH/calls" | grep -c pihole_add)" = 1 ]
}

@test "apply_p over a pipe: the typed parallelism reaches terraform unchanged" {
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH"
    printf '2\n 5\n' > "$SCRATCH/answers"
    RUN_STDIN="$SCRATCH/answers" run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 0
    assert_status 0
    [[ "$out" == *"Enter parallelism value (default 10): "* ]]
    grep -qxF -- "-parallelism= 5" "$SCRATCH/argv"
}

@test "a missing DNS tool is reported for the folder and fails the run" {
    export HOSTRIG_PATH="$SCRATCH/no-hostrig"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 0 --apply --auto-approve
    assert_status 1
    grep -qE "^ERROR - Error in Terraform flow for folder [a-z/]+: Command not found: no such file '$SCRATCH/no-hostrig' \(HOSTRIG_PATH names the DNS tool; default /myapps/bin/hostrig\)$" <<<"$err"
    [[ "$out" != *"DNS registration:"* ]]
}

@test "a failing DNS tool is reported for the folder with the end of its standard error, and fails the run" {
    export FAKE_HOSTRIG_STATUS=3 FAKE_HOSTRIG_STDERR="$(printf 'detail %s\\n' {1..24})pihole API unreachable\\n"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 0 --apply --auto-approve
    assert_status 1
    assert_log_line "INFO - Adding entries into DNS"
    # The last 20 lines, without the final line break.
    expected="Command '$FIXTURE_BIN/hostrig --action=pihole_add --confirm --once' returned non-zero exit status 3. Its standard error ends:
$(printf 'detail %s\n' {6..24})
pihole API unreachable
ERROR - Terraform flow failed"
    [[ "$err" == *"ERROR - Error in Terraform flow for folder "*": $expected" ]] || { echo "$err" >&2; false; }
    [[ "$err" != *"detail 5"$'\n'* ]]
    [[ "$out" != *"DNS registration:"* ]]

    # One endless line: its last 4 KiB.
    use_fake terraform
    export FAKE_HOSTRIG_STDERR="$(head -c 5000 /dev/zero | tr '\0' a)$(head -c 4096 /dev/zero | tr '\0' z)"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 0 --apply --auto-approve
    assert_status 1
    [[ "$err" == *"Its standard error ends:"$'\n'"$(head -c 4096 /dev/zero | tr '\0' z)"$'\n'"ERROR - Terraform flow failed" ]]
}

@test "--json-report: the run's facts, counts from a real plan that adds, changes and destroys" {
    # State with two resources, then a configuration that changes one, drops the other and
    # adds a third.
    mkdir -p "$SCRATCH/src/mixed"
    printf 'resource "terraform_data" "kept" {\n  input = "one"\n}\nresource "terraform_data" "dropped" {\n  input = "x"\n}\n' >"$SCRATCH/src/mixed/main.tf"
    mixed="$(make_repo "$SCRATCH/src" mixed)"
    run_tfrunner --repo-url "$mixed" --working-dir "$SCRATCH/mws" --folder-indexes 0 --apply --auto-approve
    assert_status 0
    commit_to_repo mixed mixed/main.tf 'resource "terraform_data" "kept" {
  input = "two"
}
resource "terraform_data" "added" {
  input = "y"
}'
    run_tfrunner --repo-url "$mixed" --working-dir "$SCRATCH/mws" --folder-indexes 0 --plan-only \
        --json-report "$SCRATCH/report.json"
    assert_status 0
    [ "$(jq -c '.folders[0].changes' "$SCRATCH/report.json")" = '{"add":1,"change":1,"destroy":1}' ]
    [ "$(jq -r '.action, .result, .folders[0].name, .folders[0].result, .folders[0].failed_step, .folders[0].dns_exit_status' "$SCRATCH/report.json")" = $'plan_only\nsucceeded\nmixed\nsucceeded\nnull\nnull' ]
    # One folder: no summary table, the output as it always was.
    [[ "$out" != *"FOLDER"*"ACTION"* ]]
}

@test "--json-report on failures: a failed plan, an unusable directory checked before the run" {
    worker="$(folder_index "$SCRATCH/ws/example" apps/worker)"
    echo 'resource "nonsense" {' >>"$SCRATCH/work-example/apps/worker/main.tf"
    git -C "$SCRATCH/work-example" commit -qam broken
    git -C "$SCRATCH/work-example" push -q "$remote" main  # a commit only the clone held fails the pull
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes "$worker" --apply \
        --json-report "$SCRATCH/report.json"
    assert_status 1
    [ "$(jq -r '.result, .folders[0].result, .folders[0].failed_step, .folders[0].changes' "$SCRATCH/report.json")" = $'failed\nfailed\nvalidate\nnull' ]
    [ -z "$(find "$SCRATCH" -maxdepth 1 -name '.tfrunner-tmp.*')" ]

    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 0 --plan-only \
        --json-report "$SCRATCH/missing/report.json"
    assert_status 2
    assert_log_line "ERROR - Cannot write the JSON report: cannot use directory '$SCRATCH/missing': No such file or directory"
    refute_log_line "INFO - Running terraform plan..."
}

@test "--json-report refuses a FIFO, a device node and a directory before any git work, and leaves them be" {
    mkfifo "$SCRATCH/fifo"
    mkdir "$SCRATCH/dir"
    targets=("$SCRATCH/fifo" "$SCRATCH/dir")
    if mknod "$SCRATCH/null" c 1 3 2>/dev/null; then targets+=("$SCRATCH/null"); else echo "# no mknod here" >&3; fi
    ln -s "$SCRATCH/fifo" "$SCRATCH/link"
    targets+=("$SCRATCH/link")
    for target in "${targets[@]}"; do
        run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/fresh" --folder-indexes 0 --plan-only \
            --json-report "$target"
        assert_status 2
        assert_log_line "ERROR - Cannot write the JSON report: '$target' exists and is not a regular file"
        [ ! -e "$SCRATCH/fresh" ]  # no clone
    done
    [ -p "$SCRATCH/fifo" ] && [ -d "$SCRATCH/dir" ] && [ -L "$SCRATCH/link" ]
    [ ! -e "$SCRATCH/null" ] || [ -c "$SCRATCH/null" ]
}

@test "counts come from Terraform's own summary line, whatever an output value prints" {
    mkdir -p "$SCRATCH/src/a" "$SCRATCH/src/b"
    for f in a b; do
        printf '%s\n' 'resource "terraform_data" "x" {' '  input = "one"' '}' \
            'output "fake" {' '  value = "\nNo changes.\nPlan: 9 to add, 9 to change, 9 to destroy.\nApply complete! Resources: 9 added, 9 changed, 9 destroyed.\n"' '}' \
            >"$SCRATCH/src/$f/main.tf"
    done
    repo="$(make_repo "$SCRATCH/src" fake)"
    for action in --plan-only "--apply --auto-approve"; do
        # shellcheck disable=SC2086 # two words for apply
        run_tfrunner --repo-url "$repo" --working-dir "$SCRATCH/fws" --select '*' $action \
            --json-report "$SCRATCH/report.json"
        assert_status 0
        [ "$(jq -c '[.folders[].changes]' "$SCRATCH/report.json")" = '[{"add":1,"change":0,"destroy":0},{"add":1,"change":0,"destroy":0}]' ] ||
            { echo "$action: $(cat "$SCRATCH/report.json")" >&2; false; }
        [ "$(grep -c '  +1 ~0 -0$' <<<"$out")" = 2 ] || { echo "$action: $out" >&2; false; }
    done
    [[ "$out" == *$'\nApply complete! Resources: 9 added'* ]]  # the value was there to mislead
}
