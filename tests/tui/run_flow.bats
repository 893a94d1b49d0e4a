#!/usr/bin/env bats
# The action dialog and a whole interactive run in a real terminal.

load ../lib/helpers
load ../lib/tmux_helpers

setup() {
    common_setup
    tmux_setup
    REMOTE="$(make_example_repo)"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws")
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH" FAKE_HOSTRIG_STDOUT='ok\n'
}

teardown() {
    tmux_teardown
    common_teardown
}


# choose_action DOWNS: shows the action dialog for folder 0 (fake terraform recording its
# calls) and confirms the entry DOWNS steps below the first; "cancel" presses Cancel.
choose_action() {
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH"
    tmux_run "$TFRUNNER" "${ARGS[@]}" --folder-indexes 0
    tmux_wait_for "Choose a service:" 20
    screen="$(tmux_screen)"
    assert_screen_has "Select one service"
    assert_screen_has "apply with paralel"
    assert_screen_has "plan only"
    if [ "$1" = cancel ]; then
        tmux_keys Escape
    else
        local i
        for ((i = 0; i < $1; i++)); do tmux_keys Down; done
        tmux_keys Enter
    fi
}

@test "action dialog: each choice decides what follows the plan, Cancel ends after it" {
    # downs | expected last terraform call | DNS step
    while IFS='|' read -r downs last dns; do
        rm -f "$SCRATCH/calls" "$SCRATCH/argv"
        choose_action "$downs"
        if [ "$downs" = 1 ]; then
            tmux_wait_for "Enter parallelism value (default 10):"
            tmux_keys 3 Enter
        fi
        tmux_wait_exit 30
        [ "$status" -eq 0 ] || { echo "choice $downs: status $status" >&2; echo "$err" >&2; false; }
        [ "$(grep "^terraform" "$SCRATCH/calls" | tail -n 1)" = "$last" ] || { echo "choice $downs: $(cat "$SCRATCH/calls")" >&2; false; }
        if [ "$dns" = yes ]; then grep -q pihole_add "$SCRATCH/calls"; else ! grep -q pihole_add "$SCRATCH/calls" || false; fi
        assert_terminal_restored
        tmux_teardown
        tmux_setup
    done <<'TABLE'
0|terraform apply -parallelism=10|yes
1|terraform apply -parallelism=3|yes
2|terraform destroy|no
3|terraform plan|no
cancel|terraform plan|no
TABLE
}

@test "a whole interactive run: tick two folders, apply, ticker, DNS lines, success" {
    skip_without_terraform
    run_tfrunner "${ARGS[@]}" --folder-indexes 99  # the first clone, to learn the order
    worker="$(folder_index "$SCRATCH/ws/example" apps/worker)"
    web="$(folder_index "$SCRATCH/ws/example" apps/web)"
    tmux_run "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_for "Terraform Folder Selection" 20
    tmux_keys Home
    for ((i = 0; i < worker; i++)); do tmux_keys Down; done
    tmux_keys Space Home
    for ((i = 0; i < web; i++)); do tmux_keys Down; done
    tmux_keys Space Enter
    tmux_wait_for "Choose a service:" 30
    tmux_keys Enter
    tmux_wait_for "APPLY in progress..." 60
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    assert_log_line "INFO - Terraform flow completed successfully"
    # Both folders ran, in list order, each followed by the DNS step.
    [ "$(grep -E '^INFO - Selected folder: ' <<<"$err" | sort)" = $'INFO - Selected folder: apps/web\nINFO - Selected folder: apps/worker' ]
    [ "$(grep -c '^INFO - Adding entries into DNS$' <<<"$err")" = 2 ]
    [ "$(grep -c pihole_add "$SCRATCH/calls")" = 2 ]
    screen="$(tmux_screen -J)"  # the summary line is longer than the pane is wide
    assert_screen_has 'DNS registration: args=["'"$FIXTURE_BIN"'/hostrig", "--action=pihole_add", "--confirm", "--once"] exit_status=0 stdout="ok\n"'
    refute_screen_has "Terraform Folder Selection"
    assert_terminal_restored
}

@test "three folders ticked, validation fails in the second: the first ran, the third did not" {
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH"
    run_tfrunner "${ARGS[@]}" --folder-indexes 99
    clone="$SCRATCH/ws/example"
    # The three folders in run order (the dialog hands back ticked folders in list order).
    # None of these holds variables.tf or outputs.tf, so without main.tf validation fails.
    mapfile -t order < <(for name in apps/web apps/worker dns; do
        echo "$(folder_index "$clone" "$name") $name"; done | sort -n)
    middle="${order[1]#* }"
    # Only configuration files of other names: validation fails without running terraform.
    mv "$clone/$middle/main.tf" "$clone/$middle/other.tf"
    tmux_run "$TFRUNNER" "${ARGS[@]}" --plan-only
    tmux_wait_for "Terraform Folder Selection" 20
    tick_in_dialog "${order[0]%% *}" "${order[1]%% *}" "${order[2]%% *}"
    tmux_keys Enter
    tmux_wait_exit 60
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    expected="INFO - Selected folder: ${order[0]#* }
INFO - Plan completed successfully (no apply)
INFO - Selected folder: $middle
WARNING - No Terraform configuration files found in this folder
ERROR - Terraform flow failed"
    actual="$(grep -E '^(INFO - Selected folder|INFO - Plan completed|WARNING|ERROR)' <<<"$err")"
    [ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual") >&2; false; }
    [ "$(grep -c '^terraform plan$' "$SCRATCH/calls")" = 1 ]
}

@test "OK with nothing ticked: the action is still asked, no folder runs, success" {
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH"
    tmux_run "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_for "Terraform Folder Selection" 20
    tmux_keys Enter
    tmux_wait_for "Choose a service:" 20
    tmux_keys Enter
    tmux_wait_exit 30
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    # Said, so that the operator knows why nothing ran; the status stays success.
    assert_log_line "WARNING - No folder was ticked (Space ticks a folder)"
    assert_log_line "INFO - Terraform flow completed successfully"
    refute_log_line "INFO - Operation cancelled by user"
    [ ! -e "$SCRATCH/calls" ]
}

@test "the rescan finds nothing: the folders vanished while the dialog was open" {
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH"
    tmux_run "$TFRUNNER" "${ARGS[@]}"
    tmux_wait_for "Terraform Folder Selection" 20
    # Everything but the Git metadata leaves the clone before the operator confirms.
    find "$SCRATCH/ws/example" -mindepth 1 -maxdepth 1 ! -name .git -exec rm -rf {} +
    tmux_keys Space Enter
    tmux_wait_for "Choose a service:" 20
    tmux_keys Down Enter
    tmux_wait_exit 30
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    [[ "$err" == *$'ERROR - No Terraform folders found\nERROR - Terraform flow failed' ]]
    screen="$(tmux_screen)"
    refute_screen_has "Enter parallelism value"
    [ ! -e "$SCRATCH/calls" ]
}

@test "a variable without a value: the run ends with Terraform's own message instead of waiting unseen" {
    skip_without_terraform
    mkdir -p "$SCRATCH/src/needs-zone"
    printf '%s\n' 'variable "zone" { type = string }' \
        'resource "terraform_data" "zone" { input = var.zone }' > "$SCRATCH/src/needs-zone/main.tf"
    remote="$(make_repo "$SCRATCH/src" needs-zone)"
    tmux_run "$TFRUNNER" --repo-url "$remote" --working-dir "$SCRATCH/ws" --folder-indexes 0 --apply
    tmux_wait_exit 120
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    [[ "$err" == *$'INFO - Running terraform plan...\nERROR - Terraform plan failed: '*'No value for required variable'*'"zone"'* ]]
    refute_log_line "INFO - Running terraform apply..."
}
