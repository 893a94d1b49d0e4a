#!/usr/bin/env bats
# --confirm in a real terminal with real Terraform: the plan is shown, the operator answers,
# and exactly the plan that was shown is applied, or nothing.

load ../lib/helpers
load ../lib/tmux_helpers

PROMPT="Apply these changes to app? Only 'yes' will be accepted:"

setup() {
    common_setup
    skip_without_terraform
    tmux_setup
    mkdir -p "$SCRATCH/src/app"
    printf 'resource "terraform_data" "one" {\n  input = "planned"\n}\n' >"$SCRATCH/src/app/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src" infra)"
    FOLDER="$SCRATCH/ws/infra/app"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --folder-indexes 0 --confirm)
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    # Where the private plan directories are made: in the working directory, never in $TMPDIR.
    PLANS="$SCRATCH/ws/.tfrunner-plans"
    mkdir -m 700 "$SCRATCH/tmp"
    export TMPDIR="$SCRATCH/tmp"
}

teardown() {
    tmux_teardown
    common_teardown
}

# The plan file of the question under way, in its private directory; fails unless there is
# exactly one.
plan_file() {
    local files=("$PLANS"/plan-*/reviewed.tfplan)
    [ "${#files[@]}" -eq 1 ] && [ -f "${files[0]}" ] || { echo "plan files: ${files[*]}" >&2; return 1; }
    [ "$(stat -c '%a %U' "$(dirname "${files[0]}")")" = "700 $(id -un)" ] || return 1
    echo "${files[0]}"
}

# Neither the plan nor its directory stays, and none was ever made in the folder.
no_plan_file_left() {
    [ -z "$(find "$FOLDER" "$TMPDIR" "$PLANS" -name '*.tfplan' -o -name 'plan-*' -o -name 'tfrunner-plan-*')" ]
}

# The resources Terraform's state holds, one "type.name input" per line.
state_resources() {
    [ -f "$FOLDER/terraform.tfstate" ] || return 0
    jq -r '.resources[] | "\(.type).\(.name) \(.instances[0].attributes.input.value)"' "$FOLDER/terraform.tfstate"
}

# ask ACTION...: starts a reviewed run in the pane and waits for its question.
ask() {
    tmux_run "$TFRUNNER" "${ARGS[@]}" "$@"
    tmux_wait_for "$QUESTION" 90
}

@test "yes applies exactly the plan shown, then DNS; a second run finds no changes and asks nothing" {
    QUESTION="$PROMPT"
    ask --apply
    plan="$(plan_file)"
    [ "$(stat -c %a "$plan")" = 600 ]
    screen="$(tmux_screen)"
    assert_screen_has '1 to add, 0 to change, 0 to destroy.'
    # The configuration moves on while the question waits: what was shown is what is applied.
    sed -i 's/planned/edited/' "$FOLDER/main.tf"
    tmux_keys yes Enter
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    [ "$(state_resources)" = "terraform_data.one planned" ]
    no_plan_file_left
    [[ "$err" == *"INFO - Terraform apply completed successfully in "* ]]
    assert_log_line "INFO - Adding entries into DNS"
    [ "$(grep -c pihole_add "$SCRATCH/calls")" = 1 ]

    git -C "$SCRATCH/ws/infra" checkout -q -- app/main.tf
    tmux_teardown
    tmux_setup
    tmux_run "$TFRUNNER" "${ARGS[@]}" --apply
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    assert_log_line "INFO - No changes in app: nothing to apply"
    refute_screen_has "Only 'yes' will be accepted"
    refute_log_line "INFO - Running terraform apply..."
    [ "$(grep -c pihole_add "$SCRATCH/calls")" = 1 ]
    no_plan_file_left
}

@test "any answer but yes skips the folder: nothing applied, no DNS, the run still succeeds" {
    # Typed before anyone saw the plan: this answers nothing.
    tmux_run_typed_ahead "yes Enter" "$TFRUNNER" "${ARGS[@]}" --apply
    tmux_wait_for "$PROMPT" 90
    tmux_keys no Enter
    tmux_wait_exit 60
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    assert_log_line "WARNING - Skipped app: the answer was not 'yes', so nothing was applied"
    assert_log_line "INFO - Terraform flow completed successfully"
    refute_log_line "INFO - Running terraform apply..."
    refute_log_line "INFO - Adding entries into DNS"
    [ ! -e "$SCRATCH/calls" ]
    [ -z "$(state_resources)" ]
    no_plan_file_left
}

@test "two folders reviewed: the declined one is skipped in the summary and the report, the other applied" {
    mkdir -p "$SCRATCH/src/web"
    printf 'resource "terraform_data" "two" {\n  input = "web"\n}\n' >"$SCRATCH/src/web/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src" infra2)"
    FOLDER="$SCRATCH/ws/infra2/app"
    tmux_run "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select app --select web \
        --confirm --apply --json-report "$SCRATCH/report.json"
    tmux_wait_for "$PROMPT" 90
    tmux_keys no Enter
    tmux_wait_for "Apply these changes to web? Only 'yes' will be accepted:" 90
    tmux_keys yes Enter
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    [ -z "$(state_resources)" ]
    [ -n "$(FOLDER="$SCRATCH/ws/infra2/web" state_resources)" ]
    [[ "$screen" =~ app\ +apply\ +skipped ]] || { echo "$screen" >&2; false; }
    [[ "$screen" =~ web\ +apply\ +succeeded ]] || { echo "$screen" >&2; false; }
    [ "$(jq -r '.result, ([.folders[].result] | join(","))' "$SCRATCH/report.json")" = $'succeeded\nskipped,succeeded' ]
}

@test "the state changed by another operator while the question waits: yes fails as a stale plan" {
    QUESTION="$PROMPT"
    ask --apply
    (cd "$FOLDER" && terraform apply -auto-approve >/dev/null)
    tmux_keys yes Enter
    tmux_wait_exit 120
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    [[ "$err" == *"ERROR - Terraform apply failed: "*"Saved plan is stale"* ]] || { echo "$err" >&2; false; }
    assert_log_line "WARNING - The state of $FOLDER changed after its plan was reviewed, so nothing was applied. Run again to review a fresh plan."
    assert_log_line "ERROR - Terraform flow failed"
    no_plan_file_left
}

@test "Ctrl-C at the question cancels the run: status 1, nothing applied, plan file removed" {
    QUESTION="$PROMPT"
    ask --apply
    plan_file >/dev/null
    tmux_keys C-c
    tmux_wait_exit 30
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    assert_log_line "INFO - Operation cancelled by user"
    [ -z "$(state_resources)" ]
    [ ! -e "$SCRATCH/calls" ]
    no_plan_file_left
    assert_terminal_restored
}

@test "destroy under review: the saved destroy plan is applied after yes, without DNS" {
    (cd "$SCRATCH" && git clone -q "$REMOTE" ws/infra && cd "$FOLDER" && terraform init >/dev/null &&
        terraform apply -auto-approve >/dev/null)
    [ "$(state_resources)" = "terraform_data.one planned" ]
    QUESTION="Destroy these resources in app? Only 'yes' will be accepted:"
    ask --destroy
    screen="$(tmux_screen)"
    assert_screen_has '0 to add, 0 to change, 1 to destroy.'
    tmux_keys yes Enter
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    [[ "$err" == *"INFO - Terraform destroy completed successfully in "* ]]
    [ -z "$(state_resources)" ]
    [ ! -e "$SCRATCH/calls" ]
    no_plan_file_left
}

@test "argument vectors: the plan saved with -detailed-exitcode, exactly that file applied with nothing fed" {
    use_fake terraform
    # 2: the plan has changes, which Terraform sums up and saves.
    export FAKE_TF_RECORD="$SCRATCH" FAKE_TF_EXIT_plan=2 FAKE_TF_SAVED_PLAN=plan
    export FAKE_TF_STDOUT=$'Plan: 1 to add, 0 to change, 0 to destroy.\n'
    example=(--repo-url "$(make_example_repo)" --working-dir "$SCRATCH/ex")
    local PLANS="$SCRATCH/ex/.tfrunner-plans"
    run_tfrunner "${example[@]}" --folder-indexes 99  # the clone, to learn the order
    dns="$(folder_index "$SCRATCH/ex/example" dns)"
    while IFS='|' read -r action question plan_args apply_args; do
        rm -f "$SCRATCH/calls"
        tmux_run "$TFRUNNER" "${example[@]}" --folder-indexes "$dns" --confirm --vars-file prod.tfvars "$action"
        tmux_wait_for "$question" 30
        tmux_keys yes Enter
        tmux_wait_exit 30
        [ "$status" -eq 0 ] || { echo "$action: $err" >&2; false; }
        planned="$(grep '^terraform plan' "$SCRATCH/calls")"
        file="$(sed -E 's/.*-out=([^ ]+).*/\1/' <<<"$planned")"
        [[ "$file" =~ ^$PLANS/plan-[0-9]+-[A-Za-z0-9]{6}/reviewed\.tfplan$ ]] || { echo "$planned" >&2; false; }
        [ "$planned" = "terraform plan ${plan_args//PLANFILE/$file}" ] || { echo "$planned" >&2; false; }
        applied="$(grep '^terraform apply' "$SCRATCH/calls")"
        [ "$applied" = "terraform apply ${apply_args//PLANFILE/$file}" ] || { echo "$applied" >&2; false; }
        [ ! -s "$SCRATCH/stdin" ]  # the saved plan's apply is not fed "yes"
        tmux_teardown
        tmux_setup
    done <<'TABLE'
--apply|Apply these changes to dns? Only 'yes' will be accepted:|-out=PLANFILE -detailed-exitcode -var-file prod.tfvars|-parallelism=10 PLANFILE
--destroy|Destroy these resources in dns? Only 'yes' will be accepted:|-destroy -out=PLANFILE -detailed-exitcode -var-file prod.tfvars|PLANFILE
TABLE
}

@test "a plan that printed its summary and then crashed with status 2 is never asked about nor applied" {
    export REAL_TERRAFORM="$(command -v terraform)"
    tmux_run env PLAN_CRASH=after-summary PATH="$TFRUNNER_SOURCE_DIR/tests/fixtures/crashing_plan:$PATH" \
        "$TFRUNNER" "${ARGS[@]}" --apply
    tmux_wait_exit 120
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    [[ "$err" == *"ERROR - Terraform plan failed: fatal error: out of memory"* ]] || { echo "$err" >&2; false; }
    screen="$(tmux_screen -J -S -)"
    refute_screen_has "$PROMPT"
    [ -z "$(state_resources)" ]
    [ ! -e "$SCRATCH/calls" ]  # no DNS step
    no_plan_file_left
}

@test ".terraform committed as a link elsewhere: the plan is made and applied in our own directory, never there" {
    mkdir -p "$SCRATCH/elsewhere"
    ln -s "$SCRATCH/elsewhere" "$SCRATCH/work-infra/app/.terraform"
    git -C "$SCRATCH/work-infra" add -A
    git -C "$SCRATCH/work-infra" commit -qm "link .terraform away"
    git -C "$SCRATCH/work-infra" push -q "$REMOTE" main
    QUESTION="$PROMPT"
    ask --apply
    [ -L "$FOLDER/.terraform" ]
    plan_file >/dev/null
    [ -z "$(find "$SCRATCH/elsewhere" -name '*.tfplan')" ]
    tmux_keys yes Enter
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    [ "$(state_resources)" = "terraform_data.one planned" ]
    [ -z "$(find "$SCRATCH/elsewhere" -name '*.tfplan')" ]
    no_plan_file_left
}

@test "a value in the plan cannot erase the screen or move the cursor while it is reviewed" {
    cat >"$SCRATCH/work-infra/app/check.tf" <<'HCL'
check "screen" {
  assert {
    condition     = terraform_data.one.input == "never"
    error_message = "\u001b[2J\u001b[3J\u001b[HFAKE will be updated in-place"
  }
}
HCL
    git -C "$SCRATCH/work-infra" add -A
    git -C "$SCRATCH/work-infra" commit -qm "a check whose message holds escapes"
    git -C "$SCRATCH/work-infra" push -q "$REMOTE" main
    QUESTION="$PROMPT"
    ask --apply
    # What came before the message is still on the screen and in the scrollback; the message
    # shows its escapes as text.
    screen="$(tmux_screen -J -S -)"
    assert_screen_has "# terraform_data.one will be created"
    assert_screen_has '\x1b[2J\x1b[3J\x1b[HFAKE will be updated in-place'
    # Colour stays colour.
    tm capture-pane -p -e | grep -q $'\x1b\\[' || { echo "no colour left" >&2; false; }
    tmux_keys no Enter
    tmux_wait_exit 60
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
}

@test "Ctrl-\\ at the question ends the run as Ctrl-C does: status 1, nothing applied, plan removed" {
    QUESTION="$PROMPT"
    ask --apply
    plan_file >/dev/null
    tmux_keys 'C-\'
    tmux_wait_exit 30
    [ "$status" -eq 1 ] || { echo "status $status: $err" >&2; false; }
    assert_log_line "INFO - Operation cancelled by user"
    [ -z "$(state_resources)" ]
    [ ! -e "$SCRATCH/calls" ]
    no_plan_file_left
    assert_terminal_restored
}

@test "a hangup at the question cancels the run: status 1, report cancelled, nothing applied" {
    QUESTION="$PROMPT"
    ask --apply --json-report "$SCRATCH/report.json"
    plan_file >/dev/null
    local runner
    runner="$(cat "$SCRATCH/pane.pid")"
    tm kill-server  # the terminal closes
    local deadline=$((SECONDS + 30))
    while kill -0 "$runner" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "still running" >&2; false; }
        sleep 0.1
    done
    err="$(log_without_timestamps "$SCRATCH/pane.err")"
    [ "$(jq -r '.result' "$SCRATCH/report.json")" = cancelled ]
    assert_log_line "INFO - Operation cancelled by user"
    refute_log_line "INFO - Terraform flow completed successfully"
    [ -z "$(state_resources)" ]
    no_plan_file_left
}

@test "a plan left by a run killed at the question is removed by the next run, under its lock" {
    QUESTION="$PROMPT"
    ask --apply
    local left runner
    left="$(plan_file)"
    runner="$(cat "$SCRATCH/pane.pid")"
    kill -KILL "$runner"
    tmux_wait_exit 30 || true
    [ -f "$left" ]
    tmux_teardown
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --folder-indexes 0 --plan-only
    assert_status 0
    [ ! -e "$left" ] && [ ! -e "$(dirname "$left")" ]
}

@test "a declined prerequisite keeps its dependant back, and the run has not failed" {
    mkdir -p "$SCRATCH/src2/network" "$SCRATCH/src2/app"
    printf 'resource "terraform_data" "net" {\n  input = "net"\n}\noutput "id" {\n  value = "vpc-1"\n}\n' \
        >"$SCRATCH/src2/network/main.tf"
    printf 'data "terraform_remote_state" "network" {\n  backend = "local"\n  config = {\n    path = "../network/terraform.tfstate"\n  }\n}\nresource "terraform_data" "app" {\n  input = data.terraform_remote_state.network.outputs.id\n}\n' \
        >"$SCRATCH/src2/app/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src2" stacked)"
    FOLDER="$SCRATCH/ws/stacked/network"
    tmux_run "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select app --select network \
        --confirm --apply --json-report "$SCRATCH/report.json"
    tmux_wait_for "Apply these changes to network? Only 'yes' will be accepted:" 90
    tmux_keys no Enter
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    refute_screen_has "Apply these changes to app?"
    assert_log_line "WARNING - Not running app: needs network, which was declined"
    assert_log_line "INFO - Terraform flow completed successfully"
    [[ "$screen" =~ app\ +apply\ +not\ run:\ needs\ network,\ which\ was\ declined ]] || { echo "$screen" >&2; false; }
    [[ "$screen" =~ network\ +apply\ +skipped ]] || { echo "$screen" >&2; false; }
    [ -z "$(state_resources)" ]
    [ ! -e "$SCRATCH/ws/stacked/app/terraform.tfstate" ]
    [ "$(jq -r '.result, ([.folders[] | "\(.name)=\(.result)"] | join(","))' "$SCRATCH/report.json")" = \
        $'succeeded\napp=not_run,network=skipped' ]
}
