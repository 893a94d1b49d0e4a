#!/usr/bin/env bats
# Folders that read each other's state, with real terraform and local state: network and dns,
# and apps/web and apps/api reading network's state through terraform_remote_state (apps/api
# through a variable), apps/web also declaring dns in .tfrunner-after. Each resource's
# provisioners append "start NAME" and "end NAME" to $SCRATCH/events when it is created, and
# "gone NAME" when it is destroyed, so the file's line order is the order things happened.

load ../lib/helpers

setup() {
    common_setup
    skip_without_terraform
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    make_stack_repo
}

teardown() {
    stop_state_server
    common_teardown
}

# A resource that records its creation (failing instead when $SCRATCH/fail-NAME exists) and
# its destruction. INPUT is its input expression.
stack_resource() {
    local name="$1" input="$2"
    cat <<EOT
resource "terraform_data" "work" {
  input = $input
  provisioner "local-exec" {
    command = "echo 'start $name' >> $SCRATCH/events; [ ! -e $SCRATCH/fail-${name//\//-} ] || exit 1; echo '$name saw \${self.input}' >> $SCRATCH/inputs; echo 'end $name' >> $SCRATCH/events"
  }
  provisioner "local-exec" {
    when    = destroy
    command = "echo 'gone $name' >> $SCRATCH/events"
  }
}
EOT
}

make_stack_repo() {
    local src="$SCRATCH/src"
    mkdir -p "$src/network" "$src/dns" "$src/apps/web" "$src/apps/api"
    { stack_resource network '"net"'; printf 'output "vpc_id" {\n  value = "vpc-123"\n}\n'; } >"$src/network/main.tf"
    stack_resource dns '"dns"' >"$src/dns/main.tf"
    {
        printf 'data "terraform_remote_state" "network" {\n  backend = "local"\n  config = {\n    path = "../../network/terraform.tfstate"\n  }\n}\n'
        stack_resource apps/web 'data.terraform_remote_state.network.outputs.vpc_id'
    } >"$src/apps/web/main.tf"
    printf '# the zone must exist first\ndns\n' >"$src/apps/web/.tfrunner-after"
    {
        printf 'variable "root" {\n  default = "../.."\n}\n'
        printf 'data "terraform_remote_state" "net" {\n  backend = "local"\n  config = {\n    path = "${var.root}/network/terraform.tfstate"\n  }\n}\n'
        stack_resource apps/api 'data.terraform_remote_state.net.outputs.vpc_id'
    } >"$src/apps/api/main.tf"
    REMOTE="$(make_repo "$src" stack)"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws")
    # The worst order: every folder before what it needs.
    WORST=(--select apps/web --select apps/api --select dns --select network)
}

# line_of TEXT: the line number of TEXT in the events file.
line_of() { grep -nxF -- "$1" "$SCRATCH/events" | cut -d: -f1; }

# after EARLIER LATER: EARLIER's line comes before LATER's.
after() {
    local a b
    a="$(line_of "$1")" b="$(line_of "$2")"
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ] || {
        echo "expected '$1' before '$2' in:" >&2
        cat "$SCRATCH/events" >&2
        false
    }
}

assert_apply_order() {
    after 'end network' 'start apps/web'
    after 'end dns' 'start apps/web'
    after 'end network' 'start apps/api'
    [ "$(sort "$SCRATCH/inputs")" = $'apps/api saw vpc-123\napps/web saw vpc-123\ndns saw dns\nnetwork saw net' ]
}

@test "apply in the worst order runs each folder after what it needs, and says why" {
    run_tfrunner "${ARGS[@]}" "${WORST[@]}" --apply --auto-approve --json-report "$SCRATCH/report.json"
    assert_status 0
    assert_apply_order
    assert_log_line "INFO - Running dns before apps/web: apps/web lists it in .tfrunner-after"
    assert_log_line "INFO - Running network before apps/web: apps/web reads its state (data.terraform_remote_state.network)"
    assert_log_line "INFO - Running network before apps/api: apps/api reads its state (data.terraform_remote_state.net)"
    [ "$(grep -c '^INFO - Running .* before ' <<<"$err")" = 3 ]
    # The report keeps the selection's order and names each folder's prerequisites.
    [ "$(jq -r '.folders[] | [.name, (.after | sort | join(",")), .blocked_by] | @tsv' "$SCRATCH/report.json")" = \
        $'apps/web\tdns,network\t\napps/api\tnetwork\t\ndns\t\t\nnetwork\t\t' ]

    # Destroy turns the order round: the apps go before network, apps/web before dns, and no
    # plan fails for a state already gone.
    run_tfrunner "${ARGS[@]}" --select network --select dns --select 'apps/*' --destroy --auto-approve
    assert_status 0
    after 'gone apps/web' 'gone network'
    after 'gone apps/api' 'gone network'
    after 'gone apps/web' 'gone dns'
    assert_log_line "INFO - Running apps/web before network: apps/web reads its state (data.terraform_remote_state.network)"
    assert_log_line "INFO - Running apps/web before dns: apps/web lists it in .tfrunner-after"
}

@test "apply at --jobs 4 starts each folder once what it needs has ended" {
    bound_runs 300
    run_tfrunner "${ARGS[@]}" "${WORST[@]}" --jobs 4 --apply --auto-approve
    assert_status 0
    assert_apply_order
}

@test "a failing prerequisite keeps its dependants from running; an unrelated folder still runs" {
    touch "$SCRATCH/fail-network"
    run_tfrunner "${ARGS[@]}" "${WORST[@]}" --apply --auto-approve --json-report "$SCRATCH/report.json"
    assert_status 1
    [ "$(grep -c '^start' "$SCRATCH/events")" = 2 ]  # network and dns only
    grep -qx 'end dns' "$SCRATCH/events"
    assert_log_line "WARNING - Not running apps/web: needs network, which failed at apply"
    assert_log_line "WARNING - Not running apps/api: needs network, which failed at apply"
    grep -qE '^apps/web +apply +not run: needs network, which failed at apply +- +-$' <<<"$out"
    grep -qE '^dns +apply +succeeded ' <<<"$out"
    [ "$(jq -r '.folders[] | [.name, .result, .blocked_by] | @tsv' "$SCRATCH/report.json")" = \
        $'apps/web\tnot_run\tnetwork\napps/api\tnot_run\tnetwork\ndns\tsucceeded\t\nnetwork\tfailed\t' ]
}

@test "a prerequisite that fails at a preparation step names itself and the step to what it keeps back" {
    commit_to_repo stack network/broken.tf 'resource "terraform_data" "broken" {'
    run_tfrunner "${ARGS[@]}" "${WORST[@]}" --apply --auto-approve --json-report "$SCRATCH/report.json"
    assert_status 1
    assert_log_line "WARNING - Not running apps/web: needs network, which failed at validate"
    assert_log_line "WARNING - Not running apps/api: needs network, which failed at validate"
    grep -qE '^apps/web +apply +not run: needs network, which failed at validate +- +-$' <<<"$out"
    [ "$(jq -r '.folders[] | select(.name == "apps/web") | [.result, .blocked_by, .blocked_by_step] | @tsv' "$SCRATCH/report.json")" = \
        $'not_run\tnetwork\tvalidate' ]
}

@test "prerequisites and dependants outside the selection are named, never run" {
    run_tfrunner "${ARGS[@]}" --select apps/api --plan-only
    assert_status 1  # network has no state yet: the plan cannot read its output
    assert_log_line "INFO - Not running network, which apps/api needs: it is not selected (--include-dependencies adds it)"
    [ ! -e "$SCRATCH/events" ]

    run_tfrunner "${ARGS[@]}" --select network --destroy --auto-approve
    assert_status 0
    log_lines_matching '^WARNING - Destroying network' | grep -qE '^WARNING - Destroying network, which apps/(web|api), apps/(web|api) need: not selected, they keep reading what it leaves$'
}

@test "a cycle or a bad .tfrunner-after stops a run it touches; elsewhere it is a WARNING" {
    commit_to_repo stack network/.tfrunner-after 'apps/web'
    run_tfrunner "${ARGS[@]}" --select network --plan-only
    assert_status 1
    log_lines_matching '^ERROR - Folders need each other' |
        grep -qxE 'ERROR - Folders need each other in a cycle: (apps/web → network → apps/web|network → apps/web → network)'
    refute_log_line "INFO - Selected folder: network"
    run_tfrunner "${ARGS[@]}" --select dns --plan-only
    assert_status 0
    log_lines_matching '^WARNING - Folders need each other' | grep -q 'apps/web'
    assert_log_line "INFO - Selected folder: dns"

    commit_to_repo stack network/.tfrunner-after $'# fine\n\nnetwrok'
    run_tfrunner "${ARGS[@]}" --select apps/web --plan-only
    assert_status 1
    assert_log_line "ERROR - network/.tfrunner-after line 3: no folder named netwrok"
    refute_log_line "INFO - Selected folder: apps/web"
    run_tfrunner "${ARGS[@]}" --select dns --plan-only
    assert_status 0
    assert_log_line "WARNING - network/.tfrunner-after line 3: no folder named netwrok"

    # An editor's byte-order mark is no part of the first name.
    commit_to_repo stack network/.tfrunner-after $'\xEF\xBB\xBFdns'
    run_tfrunner "${ARGS[@]}" --select network --plan-only
    assert_status 0
    assert_log_line "INFO - Selected folder: network"
}

@test ".tfrunner-after over the cap or leading outside the clone is an error naming it, its content unread" {
    local src="$SCRATCH/src2"
    mkdir -p "$src/a" "$src/b"
    echo 'resource "terraform_data" "x" {}' >"$src/a/main.tf"
    echo 'resource "terraform_data" "x" {}' >"$src/b/main.tf"
    ln -s /etc/hostname "$src/a/.tfrunner-after"
    truncate -s 17M "$src/b/.tfrunner-after"
    local remote
    remote="$(make_repo "$src" outside)"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ws2" --select a --select b --plan-only
    assert_status 1
    assert_log_line "ERROR - a/.tfrunner-after leads outside the clone: not read"
    assert_log_line "ERROR - b/.tfrunner-after is larger than 16 MiB: not read"
    [[ "$err$out" != *"$(cat /etc/hostname)"* ]]
}

@test "two folders writing one state: both named with the state, neither runs, nor their reader; others run" {
    # network-eu, copied from network, kept its backend path.
    commit_to_repo stack network-eu/main.tf "$(stack_resource network-eu '"eu"')
terraform {
  backend \"local\" { path = \"../network/terraform.tfstate\" }
}"
    run_tfrunner "${ARGS[@]}" "${WORST[@]}" --select network-eu --apply --auto-approve
    assert_status 1
    log_lines_matching '^ERROR - network and network-eu both write the state ' | grep -q 'network/terraform.tfstate: neither runs$'
    assert_log_line "WARNING - Not running network: writes the same state as network-eu"
    assert_log_line "WARNING - Not running network-eu: writes the same state as network"
    log_lines_matching '^WARNING - Not running apps/web: ' | grep -q 'network'
    grep -qx 'end dns' "$SCRATCH/events"
    [ "$(grep -c '^start' "$SCRATCH/events")" = 1 ]  # dns alone

    run_tfrunner "${ARGS[@]}" --show-folders
    [ "$(awk -F'\t' '$6 == "shares its state" {print $2}' <<<"$out" | sort | tr '\n' ' ')" = "network network-eu " ]
}

@test "a wait through a folder not selected is told as a chain" {
    commit_to_repo stack dns/.tfrunner-after 'apps/api'
    run_tfrunner "${ARGS[@]}" --select apps/web --select apps/api --plan-only
    assert_log_line "INFO - Running apps/api before apps/web: apps/web needs dns, which needs apps/api"
}

@test "--include-dependencies adds what the action needs: prerequisites to apply, dependants to destroy" {
    run_tfrunner "${ARGS[@]}" --select apps/web --include-dependencies --apply --auto-approve --json-report "$SCRATCH/report.json"
    assert_status 0
    assert_log_line "INFO - Adding network to the selection: a selected folder needs it"
    assert_log_line "INFO - Adding dns to the selection: a selected folder needs it"
    after 'end network' 'start apps/web'
    after 'end dns' 'start apps/web'
    ! grep -q 'apps/api' "$SCRATCH/events"
    [ "$(jq -r '[.folders[].name] | sort | join(",")' "$SCRATCH/report.json")" = "apps/web,dns,network" ]

    run_tfrunner "${ARGS[@]}" --select network --include-dependencies --destroy --auto-approve
    assert_status 0
    assert_log_line "INFO - Adding apps/web to the selection: it needs a selected folder"
    assert_log_line "INFO - Adding apps/api to the selection: it needs a selected folder"
    refute_log_line "INFO - Adding dns to the selection: it needs a selected folder"
    after 'gone apps/web' 'gone network'
    ! grep -q 'gone dns' "$SCRATCH/events"
    [ -z "$(log_lines_matching '^WARNING - Destroying')" ]
}

@test "--show-folders adds each folder's prerequisites and wave" {
    run_tfrunner "${ARGS[@]}" --show-folders
    assert_status 0
    [ "$(cut -f2,4,5 <<<"$out" | sort)" = "$(printf 'apps/api\tnetwork\t1\napps/web\t%s\t1\ndns\t\t0\nnetwork\t\t0' \
        "$(grep -xE 'dns|network' <<<"$(cut -f2 <<<"$out")" | paste -sd,)")" ]
    run_tfrunner "${ARGS[@]}" --select apps/web --show-folders
    [ "$(cut -f2,5 <<<"$out")" = $'apps/web\t1' ]
}

@test "--show-folders --include-dependencies lists the selection grown as the run grows it" {
    # action|selection|the folders listed, sorted
    while IFS='|' read -r action select listed; do
        run_tfrunner "${ARGS[@]}" $action --select "$select" --include-dependencies --show-folders \
            --json-report "$SCRATCH/listing.json"
        assert_status 0
        [ "$(cut -f2 <<<"$out" | sort | paste -sd' ')" = "$listed" ] || { echo "$action $select: $out" >&2; false; }
        [ "$(jq -r '[.folders[].name] | sort | join(" ")' "$SCRATCH/listing.json")" = "$listed" ]
        # The first line is the selection, the rest what was added, each told as a run tells it.
        [ "$(head -n 1 <<<"$out" | cut -f2)" = "$select" ]
        [ "$(grep -c '^INFO - Adding .* to the selection: ' <<<"$err")" = "$(($(wc -l <<<"$out") - 1))" ]
    done <<'TABLE'
--plan-only|apps/web|apps/web dns network
--apply|apps/api|apps/api network
--destroy|network|apps/api apps/web network
--destroy|dns|apps/web dns
--destroy|apps/web|apps/web
TABLE
    # A wait through a folder the selection lacks is a wave apart in the listing too.
    run_tfrunner "${ARGS[@]}" --select apps/web --include-dependencies --show-folders
    [ "$(cut -f2,5 <<<"$out" | sort)" = $'apps/web\t1\ndns\t0\nnetwork\t0' ]
}

@test "a fetched git module that reads network's state makes its caller network's reader once init fetched it" {
    # The module, in a repository of its own, reads network's state; Terraform runs in app,
    # so its local path is relative to app.
    local module="$SCRATCH/module-src"
    mkdir -p "$module"
    printf 'data "terraform_remote_state" "network" {\n  backend = "local"\n  config = {\n    path = "../network/terraform.tfstate"\n  }\n}\noutput "vpc_id" {\n  value = data.terraform_remote_state.network.outputs.vpc_id\n}\n' \
        >"$module/main.tf"
    local module_repo
    module_repo="$(make_repo "$module" base-module)"
    commit_to_repo stack app/main.tf "module \"base\" {
  source = \"git::file://$module_repo\"
}
$(stack_resource app 'module.base.vpc_id')"

    run_tfrunner "${ARGS[@]}" --select network --select app --apply --auto-approve
    assert_status 0
    [ -d "$SCRATCH/ws/stack/app/.terraform/modules/base" ]
    grep -qx 'app saw vpc-123' "$SCRATCH/inputs"

    # The copy is listed, as every folder is, but needs nothing of its own: its read is app's.
    run_tfrunner "${ARGS[@]}" --show-folders
    assert_status 0
    grep -q $'\tapp/.terraform/modules/base\t' <<<"$out"
    [ -z "$(awk -F'\t' '$2 ~ /\.terraform/ && $4 != ""' <<<"$out")" ] || { echo "$out" >&2; false; }
    [ "$(awk -F'\t' '$2 == "app" {print $4}' <<<"$out")" = network ]
    [[ "$err" != *"reads inside a called module are not followed"* ]]

    run_tfrunner "${ARGS[@]}" --select network --include-dependencies --destroy --auto-approve \
        --json-report "$SCRATCH/report.json"
    assert_status 0
    assert_log_line "INFO - Adding app to the selection: it needs a selected folder"
    assert_log_line "INFO - Running app before network: app reads its state (module.base.data.terraform_remote_state.network)"
    [ "$(jq -r '[.folders[].name] | sort | join(",")' "$SCRATCH/report.json")" = "app,apps/api,apps/web,network" ]
    [[ "$err" != *"Selected folder: app/.terraform"* ]]
    after 'gone app' 'gone network'
}

@test "two writers of one remote state, or of one workspace's state: both named with it, neither runs" {
    command -v python3 >/dev/null || skip "SKIPPED: python3 is not installed"
    start_state_server
    local src="$SCRATCH/shared" url="http://127.0.0.1:$STATE_PORT" name
    # blue and green keep their state at one address of the http backend, other at its own;
    # dev-a and dev-b have states of their own, but one directory for other workspaces'.
    for name in blue green other; do
        mkdir -p "$src/$name"
        local at=net
        [ "$name" != other ] || at=other
        { stack_resource "$name" "\"$name\""
          printf 'terraform {\n  backend "http" {\n    address        = "%s/%s/state"\n    lock_address   = "%s/%s/lock"\n    unlock_address = "%s/%s/lock"\n  }\n}\n' \
              "$url" "$at" "$url" "$at" "$url" "$at"
        } >"$src/$name/main.tf"
    done
    for name in dev-a dev-b; do
        mkdir -p "$src/$name"
        { stack_resource "$name" "\"$name\""
          printf 'terraform {\n  backend "local" {\n    path          = "../states/%s.tfstate"\n    workspace_dir = "../states/workspaces"\n  }\n}\n' "$name"
        } >"$src/$name/main.tf"
    done
    local remote
    remote="$(make_repo "$src" shared)"
    local args=(--repo-url "$remote" --working-dir "$SCRATCH/ws-shared")

    run_tfrunner "${args[@]}" --select blue --select green --select other --apply --auto-approve
    assert_status 1
    log_lines_matching '^ERROR - .* both write the state ' |
        grep -qxE "ERROR - (blue and green|green and blue) both write the state http\|$url/net/state: neither runs"
    assert_log_line "WARNING - Not running blue: writes the same state as green"
    assert_log_line "WARNING - Not running green: writes the same state as blue"
    [ "$(grep -c '^start' "$SCRATCH/events")" = 1 ] && grep -qx 'end other' "$SCRATCH/events"
    [ -s "$SCRATCH/state/other_state" ]
    ! grep -q ' /net/' "$SCRATCH/state/requests"

    # In the default workspace each has its own path; in dev both write one file.
    run_tfrunner "${args[@]}" --select 'dev-*' --plan-only
    assert_status 0
    TF_WORKSPACE=dev run_tfrunner "${args[@]}" --select 'dev-*' --apply --auto-approve
    assert_status 1
    log_lines_matching '^ERROR - .* both write the state ' |
        grep -qxE "ERROR - (dev-a and dev-b|dev-b and dev-a) both write the state local\|$SCRATCH/ws-shared/shared/states/workspaces/dev/terraform.tfstate: neither runs"
    ! grep -q 'dev-' "$SCRATCH/events"
    [ ! -e "$SCRATCH/ws-shared/shared/states/workspaces" ]
}
