#!/usr/bin/env bats
# --review with apply and destroy in a real terminal with real Terraform: every folder is
# planned first, one question is asked for the run, exactly the reviewed plans are applied in
# dependency order, and a dependant whose prerequisite's apply moved its plan is asked again.

load ../lib/helpers
load ../lib/tmux_helpers

setup() {
    common_setup
    skip_without_terraform
    tmux_setup
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    PLANS="$SCRATCH/ws/.tfrunner-plans"
}

teardown() {
    tmux_teardown
    common_teardown
}

# chain_tf OUTPUT [APP_SUFFIX]: network (an output OUTPUT) and app, which reads that output
# through the network's local state; app's input is the output plus APP_SUFFIX.
chain_tf() {
    local dir="$1" output="$2" suffix="${3:-}"
    mkdir -p "$dir/network" "$dir/app"
    # A new output replaces the network's resource.
    printf 'resource "terraform_data" "net" {\n  input = "%s"\n  triggers_replace = ["%s"]\n}\noutput "id" {\n  value = terraform_data.net.output\n}\n' \
        "$output" "$output" >"$dir/network/main.tf"
    # NETWORK_EXTRA: one more resource in the network, which changes none of its outputs.
    [ -z "${NETWORK_EXTRA:-}" ] ||
        printf 'resource "terraform_data" "extra" {\n  input = "%s"\n}\n' "$NETWORK_EXTRA" >>"$dir/network/main.tf"
    cat >"$dir/app/main.tf" <<TF
data "terraform_remote_state" "network" {
  backend = "local"
  config = {
    path = "../network/terraform.tfstate"
  }
}
resource "terraform_data" "app" {
  input = "\${data.terraform_remote_state.network.outputs.id}$suffix"
}
TF
}

# make_chain OUTPUT: the chain as a repository, applied once outside tfrunner.
make_chain() {
    chain_tf "$SCRATCH/src" "$1"
    REMOTE="$(make_repo "$SCRATCH/src" chain)"
    CLONE="$SCRATCH/ws/chain"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select network --select app)
    git clone -q "$REMOTE" "$CLONE"
    local folder
    for folder in network app; do
        (cd "$CLONE/$folder" && terraform init -input=false >/dev/null && terraform apply -auto-approve >/dev/null)
    done
}

# commit_chain OUTPUT [APP_SUFFIX]: a new commit of the chain.
commit_chain() {
    chain_tf "$SCRATCH/work-chain" "$1" "${2:-}"
    git -C "$SCRATCH/work-chain" commit -qam "chain: $1${2:-}"
    git -C "$SCRATCH/work-chain" push -q "$REMOTE" main
}

# The input of the one terraform_data in FOLDER's state.
state_input() {
    [ -f "$CLONE/$1/terraform.tfstate" ] || return 0
    jq -r '.resources[] | select(.mode == "managed" and .name != "extra") | .instances[0].attributes.input.value' "$CLONE/$1/terraform.tfstate"
}

no_plan_file_left() {
    [ -z "$(find "$PLANS" "$CLONE" -name '*.tfplan' -o -name 'plan-*' 2>/dev/null)" ]
}

# wait_for_nth TEXT N [SECONDS]: waits until the pane and its history show TEXT N times.
wait_for_nth() {
    local deadline=$((SECONDS + ${3:-120}))
    while [ "$(tmux_screen -J -S - | grep -cF -- "$1")" -lt "$2" ]; do
        [ "$SECONDS" -le "$deadline" ] || { echo "never $2 times: $1" >&2; tmux_screen -J -S - >&2; return 1; }
        sleep 0.1
    done
}

# ctrl_c_ends_the_run: Ctrl-C, then the run ends with status 1 and "cancelled" last; `shown`
# is the whole pane's history.
ctrl_c_ends_the_run() {
    tmux_keys C-c
    tmux_wait_exit 60
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    [ "$(tail -n 1 <<<"$err")" = "INFO - Operation cancelled by user" ]
    shown="$(tmux_screen -J -S -)"
}

# question FOLDERS [destroy]: the run's question.
question() {
    if [ "${2:-}" = destroy ]; then
        echo "Destroy these resources in $1? Only 'yes' will be accepted:"
    else
        echo "Apply these changes to $1? Only 'yes' will be accepted:"
    fi
}

@test "a prerequisite's apply moves its dependant's plan: the dependant is planned again, shown and asked again" {
    make_chain vpc-1
    commit_chain vpc-2
    tmux_run "$TFRUNNER" "${ARGS[@]}" --apply --review --json-report "$SCRATCH/report.json"
    tmux_wait_for "$(question '1 folder')" 120
    screen="$(tmux_screen -J -S -)"
    [[ "$screen" =~ 1\ +network\ +\+0\ ~0\ -0\ -/\+1\ +outputs:\ id ]] || { echo "$screen" >&2; false; }
    assert_screen_has "Deletions: 1 resource deleted or replaced in 1 folder (network)"
    assert_screen_has "Without changes (1): app"
    tmux_keys yes Enter
    tmux_wait_for "app: re-planned because network changed" 120
    wait_for_nth "$(question '1 folder')" 2
    screen="$(tmux_screen)"
    [[ "$screen" =~ 1\ +app\ +\+0\ ~1\ -0 ]] || { echo "$screen" >&2; false; }
    [ "$(state_input network)" = vpc-2 ]
    [ "$(state_input app)" = vpc-1 ]
    tmux_keys yes Enter
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    [ "$(state_input app)" = vpc-2 ]
    assert_log_line "INFO - Planning app again: network changed"
    assert_log_line "WARNING - The plan of app changed after network was applied: asking again"
    [ "$(jq -c '[.folders[] | [.name, .result, .review.state, .review.replanned_because, .review.replan_answer]]' "$SCRATCH/report.json")" = \
        '[["network","succeeded","applied",null,null],["app","succeeded","applied","network","yes"]]' ]
    [ "$(grep -c pihole_add "$SCRATCH/calls")" = 2 ]
    no_plan_file_left
}

@test "a prerequisite's apply that moves no output: one question, the saved plan itself applied, the dependant's equal re-plan applied" {
    make_chain vpc-1
    NETWORK_EXTRA=more commit_chain vpc-1 -x
    # A terraform that notes the hash of each plan file it applies.
    mkdir -p "$SCRATCH/wrap"
    printf '#!/usr/bin/env bash\nif [ "$1" = apply ]; then echo "${PWD##*/} $(sha256sum "${@: -1}" | cut -d" " -f1)" >>"$SCRATCH/applied"; fi\nexec %q "$@"\n' \
        "$(command -v terraform)" >"$SCRATCH/wrap/terraform"
    chmod +x "$SCRATCH/wrap/terraform"
    tmux_run env PATH="$SCRATCH/wrap:$PATH" "$TFRUNNER" "${ARGS[@]}" --apply --review --json-report "$SCRATCH/report.json"
    tmux_wait_for "$(question '2 folders')" 120
    reviewed="$(find "$PLANS" -name '*.tfplan' -exec sha256sum {} + | cut -d' ' -f1 | sort)"
    [ "$(wc -l <<<"$reviewed")" -eq 2 ]
    tmux_keys yes Enter
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    [ "$(state_input app)" = vpc-1-x ]
    screen="$(tmux_screen -J -S -)"
    [ "$(grep -c "Only 'yes' will be accepted" <<<"$screen")" -eq 1 ]
    # The digest once, on the question's screen; the end of the run keeps only the summary.
    [ "$(grep -c "^Change digest: " <<<"$screen")" -eq 1 ] || { echo "$screen" >&2; false; }
    [ "$(grep -n "^Change digest: " <<<"$screen" | cut -d: -f1)" -lt \
        "$(grep -n "Only 'yes' will be accepted" <<<"$screen" | cut -d: -f1)" ]
    grep -q "^FOLDER  *ACTION  *RESULT" <<<"$screen"
    assert_log_line "INFO - Planning app again: network changed"
    assert_log_line "INFO - The new plan of app holds exactly the reviewed changes: applying it"
    grep -qxF "$(awk '$1 == "network" {print $2}' "$SCRATCH/applied")" <<<"$reviewed"
    ! grep -qxF "$(awk '$1 == "app" {print $2}' "$SCRATCH/applied")" <<<"$reviewed"
    [ "$(jq -c '[.folders[] | [.name, .review.state, .review.replan_answer]]' "$SCRATCH/report.json")" = \
        '[["network","applied",null],["app","applied","same"]]' ]
    no_plan_file_left
}

@test "the second question declined: the re-planned folder keeps its old state, the run succeeds" {
    make_chain vpc-1
    commit_chain vpc-2
    tmux_run "$TFRUNNER" "${ARGS[@]}" --apply --review
    tmux_wait_for "$(question '1 folder')" 120
    tmux_keys yes Enter
    tmux_wait_for "app: re-planned because network changed" 120
    wait_for_nth "$(question '1 folder')" 2
    tmux_keys no Enter
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    [ "$(state_input network)" = vpc-2 ]
    [ "$(state_input app)" = vpc-1 ]
    assert_log_line "WARNING - Skipped app: the answer was not 'yes', so nothing was applied"
    [[ "$screen" =~ app\ +apply\ +skipped,\ re-planned:\ network\ changed,\ declined ]] || { echo "$screen" >&2; false; }
    no_plan_file_left
}

@test "a prerequisite created in this run: its dependant waits, then is planned and asked" {
    chain_tf "$SCRATCH/src" vpc-1
    REMOTE="$(make_repo "$SCRATCH/src" chain)"
    CLONE="$SCRATCH/ws/chain"
    tmux_run "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select app --select network \
        --apply --review --json-report "$SCRATCH/report.json"
    tmux_wait_for "$(question '1 folder')" 120
    screen="$(tmux_screen -J -S -)"
    assert_screen_has "app: waits for network"
    tmux_keys yes Enter
    wait_for_nth "$(question '1 folder')" 2
    [ "$(state_input network)" = vpc-1 ]
    [ -z "$(state_input app)" ]
    tmux_keys yes Enter
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    [ "$(state_input app)" = vpc-1 ]
    assert_log_line "WARNING - Planning app after network is applied: network is created in this run, so there is nothing of it to read yet"
    assert_log_line "INFO - Planning app now that network is applied"
    [ "$(jq -c '[.folders[] | [.name, .result, .review.state, .review.waited_for]]' "$SCRATCH/report.json")" = \
        '[["app","succeeded","applied","network"],["network","succeeded","applied",null]]' ]
    no_plan_file_left
}

@test "no, the end of input and Ctrl-C at the question: nothing applied, no plan file left" {
    make_chain vpc-1
    commit_chain vpc-2
    while IFS='|' read -r keys expected; do
        # shellcheck disable=SC2086 # one key name per word
        tmux_run "$TFRUNNER" "${ARGS[@]}" --apply --review --json-report "$SCRATCH/report.json"
        tmux_wait_for "$(question '1 folder')" 120
        [ -n "$(find "$PLANS" -name '*.tfplan')" ]
        tmux_keys $keys
        tmux_wait_exit 60
        [ "$status" -eq "$expected" ] || { echo "$keys: $status $err" >&2; false; }
        [ "$(state_input network)" = vpc-1 ] && [ "$(state_input app)" = vpc-1 ]
        no_plan_file_left
        [ ! -e "$SCRATCH/calls" ]
        if [ "$expected" -eq 0 ]; then
            assert_log_line "WARNING - Skipped the review: the answer was not 'yes', so nothing was applied"
            [ "$(jq -c '[.result, (.folders[] | .result)]' "$SCRATCH/report.json")" = '["succeeded","skipped","succeeded"]' ]
        else
            assert_log_line "INFO - Operation cancelled by user"
            [ "$(jq -r .result "$SCRATCH/report.json")" = cancelled ]
        fi
        tmux_teardown
    done <<'TABLE'
no Enter|0
C-d|0
C-c|1
TABLE
}

@test "a hangup at the question: status 1, nothing applied, no plan file left" {
    make_chain vpc-1
    commit_chain vpc-2
    tmux_run bash -c 'trap : HUP; "$@"; echo "$?" >"$SCRATCH/hangup.status"' wrapper \
        "$TFRUNNER" "${ARGS[@]}" --apply --review
    tmux_wait_for "$(question '1 folder')" 120
    local runner
    runner="$(cat "$SCRATCH/pane.pid")"
    tm kill-server
    local deadline=$((SECONDS + 30))
    while kill -0 "$runner" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "still running" >&2; false; }
        sleep 0.1
    done
    wait_for_file "$SCRATCH/hangup.status"
    [ "$(cat "$SCRATCH/hangup.status")" = 1 ]
    [ "$(state_input network)" = vpc-1 ]
    no_plan_file_left
}

@test "the state changed by another writer while the question waits: the stale plan fails, its dependant does not run" {
    make_chain vpc-1
    commit_chain vpc-2 -x
    tmux_run "$TFRUNNER" "${ARGS[@]}" --apply --review
    tmux_wait_for "$(question '2 folders')" 120
    (cd "$CLONE/network" && terraform apply -auto-approve >/dev/null)
    tmux_keys yes Enter
    tmux_wait_exit 120
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    [[ "$err" == *"Saved plan is stale"* ]] || { echo "$err" >&2; false; }
    assert_log_line "WARNING - Not running app: needs network, which failed at apply"
    refute_log_line "INFO - Planning app again: network changed"
    [ "$(state_input app)" = vpc-1 ]
    no_plan_file_left
}

@test "destroy under review: dependants first, one question, the saved destroy plans applied" {
    make_chain vpc-1
    tmux_run "$TFRUNNER" "${ARGS[@]}" --destroy --review
    tmux_wait_for "$(question '2 folders' destroy)" 120
    tmux_keys yes Enter
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    [ -z "$(state_input network)" ] && [ -z "$(state_input app)" ]
    [ "$(log_lines_matching '^INFO - Destroying the reviewed plan of ')" = "INFO - Destroying the reviewed plan of app
INFO - Destroying the reviewed plan of network" ]
    [ ! -e "$SCRATCH/calls" ]
    no_plan_file_left
}

# diamond_tf NAME WAIT_FOR: a folder whose apply notes, in $SCRATCH/order, what had finished
# when it began; WAIT_FOR (another folder) must begin too before it finishes, else it notes
# that it ran alone.
diamond_tf() {
    local name="$1" partner="${2:-}"
    mkdir -p "$SCRATCH/src/$name"
    cat >"$SCRATCH/src/$name/main.tf" <<TF
resource "terraform_data" "step" {
  input = "$name"
  provisioner "local-exec" {
    command = <<-EOT
      echo "$name after:\$(ls $SCRATCH/done | paste -sd,)" >>$SCRATCH/order
      touch $SCRATCH/begun/$name
      if [ -n "$partner" ]; then
        for i in \$(seq 600); do [ -e $SCRATCH/begun/$partner ] && break; sleep 0.1; done
        [ -e $SCRATCH/begun/$partner ] || echo "$name alone" >>$SCRATCH/order
      fi
      touch $SCRATCH/done/$name
    EOT
  }
}
TF
}

@test "--jobs 4 over a diamond: applies in dependency order, the independent branches at once" {
    mkdir -p "$SCRATCH/begun" "$SCRATCH/done"
    diamond_tf top
    diamond_tf left right
    diamond_tf right left
    diamond_tf bottom
    printf 'top\n' >"$SCRATCH/src/left/.tfrunner-after"
    printf 'top\n' >"$SCRATCH/src/right/.tfrunner-after"
    printf 'left\nright\n' >"$SCRATCH/src/bottom/.tfrunner-after"
    REMOTE="$(make_repo "$SCRATCH/src" diamond)"
    tmux_run "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select bottom --select left \
        --select right --select top --apply --review --jobs 4
    tmux_wait_for "$(question '4 folders')" 120
    [ ! -e "$SCRATCH/order" ]
    tmux_keys yes Enter
    tmux_wait_exit 180
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    order="$(cat "$SCRATCH/order")"
    [ "$(sed -n 1p <<<"$order")" = "top after:" ] || { echo "$order" >&2; false; }
    [ "$(sed -n 2,3p <<<"$order" | sort)" = "left after:top
right after:top" ] || { echo "$order" >&2; false; }
    [ "$(sed -n 4p <<<"$order")" = "bottom after:left,right,top" ] || { echo "$order" >&2; false; }
    [ "$(wc -l <<<"$order")" -eq 4 ] || { echo "$order" >&2; false; }
    # No second question: each dependant's new plan held exactly its reviewed changes.
    [ "$(grep -c "The new plan of .* holds exactly the reviewed changes: applying it" <<<"$err")" -eq 3 ]
}

@test "Ctrl-C mid-apply: one interrupt for the running Terraform, nothing new started, status 1, no plan file left" {
    mkdir -p "$SCRATCH/src/slow" "$SCRATCH/src/after"
    interrupted_sleep_tf work "$SCRATCH/working" >"$SCRATCH/src/slow/main.tf"
    printf 'resource "terraform_data" "after" {}\n' >"$SCRATCH/src/after/main.tf"
    printf 'slow\n' >"$SCRATCH/src/after/.tfrunner-after"
    REMOTE="$(make_repo "$SCRATCH/src" slow)"
    CLONE="$SCRATCH/ws/slow"
    tmux_run "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select after --select slow \
        --apply --review
    tmux_wait_for "$(question '2 folders')" 120
    tmux_keys yes Enter
    wait_for_file "$SCRATCH/working" 60
    tmux_keys C-c
    tmux_wait_exit 60
    [ "$status" -eq 1 ] || { echo "$err" >&2; false; }
    assert_log_line "INFO - Operation cancelled by user"
    assert_log_line "INFO - Terraform apply was interrupted; what Terraform wrote:"
    refute_log_line "INFO - Applying the reviewed plan of after"
    [ ! -e "$CLONE/after/terraform.tfstate" ]
    no_plan_file_left
}

@test "Ctrl-C mid-apply at --jobs 4: one interrupt for each running Terraform, all waited for, nothing new started, status 1, no plan file left" {
    mkdir -p "$SCRATCH/marks" "$SCRATCH/src/after"
    local name
    for name in slow0 slow1; do
        mkdir -p "$SCRATCH/src/$name"
        interrupted_sleep_tf work "$SCRATCH/marks/$name" >"$SCRATCH/src/$name/main.tf"
    done
    printf 'resource "terraform_data" "after" {}\n' >"$SCRATCH/src/after/main.tf"
    printf 'slow0\nslow1\n' >"$SCRATCH/src/after/.tfrunner-after"
    REMOTE="$(make_repo "$SCRATCH/src" slow)"
    CLONE="$SCRATCH/ws/slow"
    tmux_run "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select after --select slow0 \
        --select slow1 --apply --review --jobs 4
    tmux_wait_for "$(question '3 folders')" 120
    tmux_keys yes Enter
    # Both independent applies are under way together.
    wait_for_file "$SCRATCH/marks/slow0" 120
    wait_for_file "$SCRATCH/marks/slow1" 120
    ctrl_c_ends_the_run
    # One interrupt each: Terraform says so once per signal, and twice would stop it at once.
    [ "$(grep -c '^Interrupt received\.$' <<<"$shown")" -eq 2 ] || { echo "$shown" >&2; false; }
    ! grep -q 'Two interrupts received' <<<"$shown"
    # Each apply was waited for: what it wrote is shown, and its state saved the stopped
    # resource, before the run ended.
    [ "$(grep -c '^INFO - Terraform apply was interrupted; what Terraform wrote:$' <<<"$err")" -eq 2 ]
    for name in slow0 slow1; do
        [ "$(jq -r '.resources[0].instances[0].status' "$CLONE/$name/terraform.tfstate")" = tainted ]
    done
    local pid
    for pid in $(pgrep -x terraform); do
        [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" != "$CLONE"* ]] || { echo "terraform $pid left" >&2; false; }
    done
    refute_log_line "INFO - Applying the reviewed plan of after"
    ! grep -q "Planning after" <<<"$err"
    [ ! -e "$CLONE/after/terraform.tfstate" ]
    no_plan_file_left
}

# side_tf DIR: an independent folder whose apply leaves $SCRATCH/side.begun, says so, and then
# works until the test leaves $SCRATCH/side.release (at most two minutes).
side_tf() {
    mkdir -p "$1/side"
    cat >"$1/side/main.tf" <<TF
resource "terraform_data" "side" {
  provisioner "local-exec" {
    command = <<-EOT
      touch $SCRATCH/side.begun
      echo side-at-work
      for i in \$(seq 1200); do [ -e $SCRATCH/side.release ] && break; sleep 0.1; done
      [ -e $SCRATCH/side.release ]
    EOT
  }
}
TF
}

# The last line the pane shows that is not blank.
last_line() { tmux_screen | sed '/^[[:space:]]*$/d' | tail -n 1; }

# wait_for_log TEXT: waits until standard error has a line with TEXT.
wait_for_log() {
    local deadline=$((SECONDS + 120))
    until grep -qF -- "$1" "$SCRATCH/pane.err" 2>/dev/null; do
        [ "$SECONDS" -le "$deadline" ] || { echo "never logged: $1" >&2; return 1; }
        sleep 0.1
    done
}

# second_question_beside_side JOBS KEYS...: the chain moves app's plan, while side applies
# independently. The second question comes while side still works, with nothing of side's
# output or the board below it; KEYS answer it.
second_question_beside_side() {
    local jobs="$1"
    shift
    side_tf "$SCRATCH/src"
    make_chain vpc-1
    commit_chain vpc-2
    tmux_run "$TFRUNNER" "${ARGS[@]}" --select side --apply --review --jobs "$jobs" \
        --json-report "$SCRATCH/report.json"
    tmux_wait_for "$(question '2 folders')" 120
    tmux_keys yes Enter
    tmux_wait_for "app: re-planned because network changed" 120
    tmux_wait_for "$(question '1 folder')" 120
    wait_for_file "$SCRATCH/side.begun" 120
    [ "$(last_line)" = "$(question '1 folder')" ] || { tmux_screen >&2; false; }
    ! tmux_screen -J -S - | grep -q side-at-work
    [ "$(state_input network)" = vpc-2 ] && [ "$(state_input app)" = vpc-1 ]
    tmux_keys "$@"
}

@test "the second question waits while an independent folder applies (--jobs 1): yes, then app applies once the slot is free" {
    second_question_beside_side 1 yes Enter
    # One slot: app waits for side, whose output follows the answer whole.
    [ "$(state_input app)" = vpc-1 ]
    touch "$SCRATCH/side.release"
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    [ "$(state_input app)" = vpc-2 ]
    shown="$(tmux_screen -J -S -)"
    [ "$(grep -n "^$(question '1 folder') yes$" <<<"$shown" | cut -d: -f1)" -lt \
        "$(grep -n side-at-work <<<"$shown" | head -n 1 | cut -d: -f1)" ] || { echo "$shown" >&2; false; }
    [ "$(jq -c '[.folders[] | [.name, .result, .review.state, .review.replan_answer]]' "$SCRATCH/report.json")" = \
        '[["network","succeeded","applied",null],["app","succeeded","applied","yes"],["side","succeeded","applied",null]]' ]
    no_plan_file_left
}

@test "the second question waits while an independent folder applies (--jobs 2): yes, and app applies while side still works" {
    second_question_beside_side 2 yes Enter
    # The board, held while the question showed, is back for side.
    tmux_wait_for "  side  apply" 120
    # side cannot end before the release below: app's apply comes while it works.
    local deadline=$((SECONDS + 120))
    until [ "$(state_input app)" = vpc-2 ]; do
        [ "$SECONDS" -le "$deadline" ] || { tmux_screen >&2; false; }
        sleep 0.1
    done
    touch "$SCRATCH/side.release"
    tmux_wait_exit 120
    [ "$status" -eq 0 ] || { echo "$err" >&2; false; }
    [ "$(jq -r '.resources[0].type' "$CLONE/side/terraform.tfstate")" = terraform_data ]
    no_plan_file_left
}

@test "the second question declined or ended while an independent folder applies: app stays as it was, side goes on, status 0" {
    local keys
    for keys in "no Enter" C-d; do
        # shellcheck disable=SC2086 # one key name per word
        second_question_beside_side 2 $keys
        wait_for_log "WARNING - Skipped app: the answer was not 'yes', so nothing was applied"
        [ ! -e "$SCRATCH/side.release" ]
        touch "$SCRATCH/side.release"
        tmux_wait_exit 120
        [ "$status" -eq 0 ] || { echo "$keys: $err" >&2; false; }
        [ "$(state_input network)" = vpc-2 ] && [ "$(state_input app)" = vpc-1 ]
        [ "$(jq -r '.resources[0].type' "$CLONE/side/terraform.tfstate")" = terraform_data ]
        [ "$(jq -c '[.folders[] | [.name, .result, .review.replan_answer]]' "$SCRATCH/report.json")" = \
            '[["network","succeeded",null],["app","skipped","no"],["side","succeeded",null]]' ]
        no_plan_file_left
        tmux_teardown
        rm -rf "$SCRATCH/src" "$SCRATCH/ws" "$SCRATCH/remotes" "$SCRATCH/work-chain" "$SCRATCH"/side.*
    done
}

# Ctrl-C at the second question while side's apply runs: one interrupt for side's Terraform,
# waited for, app never applied, status 1.
ctrl_c_at_second_question() {
    mkdir -p "$SCRATCH/src/side"
    interrupted_sleep_tf side "$SCRATCH/side.begun" >"$SCRATCH/src/side/main.tf"
    make_chain vpc-1
    commit_chain vpc-2
    tmux_run "$TFRUNNER" "${ARGS[@]}" --select side --apply --review --jobs "$1" \
        --json-report "$SCRATCH/report.json"
    tmux_wait_for "$(question '2 folders')" 120
    tmux_keys yes Enter
    tmux_wait_for "$(question '1 folder')" 120
    wait_for_file "$SCRATCH/side.begun" 120
    ctrl_c_ends_the_run
    [ "$(grep -c '^Interrupt received\.$' <<<"$shown")" -eq 1 ] || { echo "$shown" >&2; false; }
    assert_log_line "INFO - Terraform apply was interrupted; what Terraform wrote:"
    [ "$(jq -r '.resources[0].instances[0].status' "$CLONE/side/terraform.tfstate")" = tainted ]
    assert_log_line "WARNING - Not applying app: the run stopped before its new plan was answered"
    refute_log_line "INFO - Applying the reviewed plan of app"
    [ "$(state_input app)" = vpc-1 ]
    [ "$(jq -c '[.result, (.folders[] | [.name, .result, .review.replan_answer])]' "$SCRATCH/report.json")" = \
        '["cancelled",["network","succeeded",null],["app","not_run","unanswered"],["side","cancelled",null]]' ]
    no_plan_file_left
}

@test "Ctrl-C at the second question while an independent folder applies (--jobs 1): side waited for, app not applied, status 1" {
    ctrl_c_at_second_question 1
}

@test "Ctrl-C at the second question while an independent folder applies (--jobs 2): side waited for, app not applied, status 1" {
    ctrl_c_at_second_question 2
}

@test "a hangup at the second question while an independent folder applies: app not applied, side waited for, status 1" {
    side_tf "$SCRATCH/src"
    make_chain vpc-1
    commit_chain vpc-2
    tmux_run bash -c 'trap : HUP; "$@"; echo "$?" >"$SCRATCH/hangup.status"' wrapper \
        "$TFRUNNER" "${ARGS[@]}" --select side --apply --review --jobs 2 --json-report "$SCRATCH/report.json"
    tmux_wait_for "$(question '2 folders')" 120
    tmux_keys yes Enter
    tmux_wait_for "$(question '1 folder')" 120
    wait_for_file "$SCRATCH/side.begun" 120
    local runner
    runner="$(cat "$SCRATCH/pane.pid")"
    tm kill-server
    # Whatever the hangup did to side's Terraform, let its work end.
    touch "$SCRATCH/side.release"
    wait_for_file "$SCRATCH/hangup.status" 120
    [ "$(cat "$SCRATCH/hangup.status")" = 1 ]
    ! kill -0 "$runner" 2>/dev/null
    [ "$(state_input app)" = vpc-1 ]
    [ "$(jq -c '[.result, (.folders[] | select(.name == "app") | [.result, .review.replan_answer])]' "$SCRATCH/report.json")" = \
        '["cancelled",["not_run","unanswered"]]' ]
    no_plan_file_left
}
