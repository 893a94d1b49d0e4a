#!/usr/bin/env bats
# Choosing folders without the menu: --select patterns, --changed and --changed-since, and
# the --show-folders listing, with real git on a repository with nested folders and local
# modules.

load ../lib/helpers

setup() {
    common_setup
    local src="$SCRATCH/src" dir
    for dir in network apps/web apps/web/eu apps/api/templates modules/vpc envs/prod; do mkdir -p "$src/$dir"; done
    for dir in network apps/web/eu modules/vpc envs/prod; do
        printf 'resource "terraform_data" "this" {}\n' >"$src/$dir/main.tf"
    done
    for dir in apps/web apps/api; do
        printf 'module "vpc" {\n  source = "../../modules/vpc"\n}\n' >"$src/$dir/main.tf"
    done
    echo 'region = "eu"' >"$src/apps/web/prod.tfvars"
    echo '#!/bin/sh' >"$src/apps/api/templates/user_data.sh"
    echo 'read me' >"$src/README.md"
    remote="$(make_repo "$src" infra)"
    clone="$SCRATCH/ws/infra"
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    ws=(--repo-url "$remote" --working-dir "$SCRATCH/ws")
}
teardown() { common_teardown; }

clone_first() { run_tfrunner "${ws[@]}" --folder-indexes 99; [ -d "$clone/.git" ]; }

# files_of DIR: the folder's Terraform files as --show-folders prints them.
files_of() { ls -U "$clone/$1" | grep -E '\.(tf|tfvars)$' | paste -sd, -; }

# push_change PATH... : one commit that touches each path, pushed to the remote.
push_change() {
    local work="$SCRATCH/work-infra" path
    for path in "$@"; do echo "# touched" >>"$work/$path"; done
    git -C "$work" add -A && git -C "$work" commit -q -m "touch $*" && git -C "$work" push -q "$remote" main
}

@test "--select: names and patterns in the order given, a folder matched twice listed once" {
    clone_first
    run_tfrunner "${ws[@]}" --select apps/web --select 'apps/*' --select '*/prod' --show-folders
    assert_status 0
    [ "$(cut -f2 <<<"$out")" = $'apps/web\napps/api\nenvs/prod' ]
    [ "$(cut -f1 <<<"$out")" = "$(for n in apps/web apps/api envs/prod; do folder_index "$clone" "$n"; done)" ]
    [ "$(grep -P '^\d+\tapps/web\t' <<<"$out" | cut -f3)" = "$(files_of apps/web)" ]
    [[ "$(files_of apps/web)" == *,* ]]
    assert_log_line "INFO - Matched folder $(folder_index "$clone" apps/api): apps/api"
    [ ! -d "$clone/apps/web/.terraform" ]  # a listing runs no Terraform
}

@test "--show-folders alone lists every folder: one line each, five tab-separated fields, names escaped" {
    mkdir "$SCRATCH/work-infra/odd"$'\t'"name"
    printf 'locals {}\n' >"$SCRATCH/work-infra/odd"$'\t'"name/main.tf"
    git -C "$SCRATCH/work-infra" add -A && git -C "$SCRATCH/work-infra" commit -q -m odd &&
        git -C "$SCRATCH/work-infra" push -q "$remote" main
    run_tfrunner "${ws[@]}" --show-folders
    assert_status 0
    [ "$(wc -l <<<"$out")" -eq 7 ]
    [ "$(awk -F'\t' 'NF != 5' <<<"$out")" = "" ]
    [ "$(cut -f1 <<<"$out" | paste -sd' ')" = "0 1 2 3 4 5 6" ]
    grep -qxF -- "$(folder_index "$clone" "odd"$'\t'"name")"$'\todd\\tname\tmain.tf\t\t0' <<<"$out"
    for name in network apps/web apps/web/eu apps/api modules/vpc envs/prod; do
        [ "$(grep -P "^\d+\t${name}\t" <<<"$out" | cut -f1)" = "$(folder_index "$clone" "$name")" ]
    done
}

@test "--select with a pattern that matches nothing: one error naming it and the folders, status 1, nothing runs" {
    run_tfrunner "${ws[@]}" --select network --select 'nope*' --apply
    assert_status 1
    line="$(log_lines_matching '^ERROR - ')"
    [[ "$line" == "ERROR - --select pattern 'nope*' matches no folder. The folders are: "* ]]
    for name in network apps/web apps/web/eu apps/api modules/vpc envs/prod; do [[ "$line" == *" $name"* ]]; done
    [ "$(wc -l <<<"$line")" -eq 1 ]
    [ -z "$(log_lines_matching 'Selected folder|Running terraform')" ]
    [ -z "$out" ]
}

@test "--select runs the chosen folders in pattern order without the folder menu" {
    skip_without_terraform
    run_tfrunner "${ws[@]}" --select envs/prod --select network --plan-only
    assert_status 0
    [ "$(log_lines_matching '^INFO - Selected folder: ')" = $'INFO - Selected folder: envs/prod\nINFO - Selected folder: network' ]
    [[ "$out" != *"TERRAFORM FOLDERS AVAILABLE"* ]]
    assert_log_line "INFO - Terraform flow completed successfully"
}

@test "usage errors: --select or --changed with --folder-indexes, --changed with --changed-since" {
    for args in "--select network --folder-indexes 0" "--changed --folder-indexes=1" \
        "--changed-since HEAD --folder-indexes 0" "--changed --changed-since HEAD"; do
        # shellcheck disable=SC2086
        run_tfrunner "${ws[@]}" $args
        assert_status 2
        [[ "$err" == "usage: tfrunner [-h]"*"tfrunner: error: argument --"*"not allowed with --"* ]]
    done
    [ ! -e "$SCRATCH/ws" ]
}

@test "--changed after a push that touches one folder's file runs that folder only" {
    skip_without_terraform
    clone_first
    push_change network/main.tf
    run_tfrunner "${ws[@]}" --changed --plan-only
    assert_status 0
    assert_log_line "INFO - Changed folder $(folder_index "$clone" network): network"
    [ "$(log_lines_matching '^INFO - Selected folder: ')" = "INFO - Selected folder: network" ]
}

@test "--changed: a file in a sub-directory of a folder counts for that folder" {
    clone_first
    push_change apps/api/templates/user_data.sh
    run_tfrunner "${ws[@]}" --changed --show-folders
    assert_status 0
    [ "$(cut -f2 <<<"$out")" = "apps/api" ]
}

@test "--changed: a local module's change selects the module and both folders that use it" {
    clone_first
    push_change modules/vpc/main.tf
    run_tfrunner "${ws[@]}" --changed --show-folders
    assert_status 0
    [ "$(cut -f2 <<<"$out" | sort)" = $'apps/api\napps/web\nmodules/vpc' ]
    assert_log_line "INFO - Changed folder $(folder_index "$clone" apps/web): apps/web (through module modules/vpc)"
    assert_log_line "INFO - Changed folder $(folder_index "$clone" apps/api): apps/api (through module modules/vpc)"
    assert_log_line "INFO - Changed folder $(folder_index "$clone" modules/vpc): modules/vpc"
}

@test "--changed with nothing relevant changed: said so, status 0, nothing runs" {
    clone_first
    before="$(git -C "$clone" rev-parse HEAD)"
    push_change README.md
    run_tfrunner "${ws[@]}" --changed --apply
    assert_status 0
    assert_log_line "INFO - No folder changed since ${before:0:12}"
    [ -z "$(log_lines_matching 'Selected folder|Running terraform|Terraform flow')" ]
    [ -z "$out" ]
}

@test "--changed on a fresh clone: no earlier commit, a pointer to --changed-since, nothing runs" {
    run_tfrunner "${ws[@]}" --changed --apply
    assert_status 0
    assert_log_line "INFO - No earlier commit to compare with: the repository was cloned in this run. Use --changed-since REV to name the commit to compare with"
    [ -d "$clone/.git" ]
    [ -z "$(log_lines_matching 'Selected folder|Terraform flow')" ]
}

@test "--changed-since: any revision, combined with --select; removed folders are named" {
    clone_first
    push_change network/main.tf envs/prod/main.tf apps/web/eu/main.tf
    git -C "$SCRATCH/work-infra" rm -rq apps/web/eu
    git -C "$SCRATCH/work-infra" commit -qm "remove eu" && git -C "$SCRATCH/work-infra" push -q "$remote" main
    run_tfrunner "${ws[@]}" --changed-since origin/main~2 --select '*/prod' --select 'apps/*' --show-folders
    assert_status 0
    [ "$(cut -f2 <<<"$out")" = "envs/prod" ]
    base="$(git -C "$clone" rev-parse origin/main~2)"
    assert_log_line "WARNING - Folder apps/web/eu was removed since origin/main~2 (${base:0:12}) and cannot run"
    refute_log_line "INFO - Changed folder $(folder_index "$clone" apps/web): apps/web"
}

@test "--changed-since with an unknown revision, or one that is no single commit: git's message, status 1" {
    run_tfrunner "${ws[@]}" --changed-since no-such-rev --apply
    assert_status 1
    assert_log_line "ERROR - Unknown revision for --changed-since 'no-such-rev': fatal: bad revision 'no-such-rev'"
    run_tfrunner "${ws[@]}" --changed-since HEAD..HEAD --apply
    assert_status 1
    assert_log_line "ERROR - Unknown revision for --changed-since 'HEAD..HEAD': 'HEAD..HEAD' names no single commit"
    run_tfrunner "${ws[@]}" --changed-since=--output=x --apply
    assert_status 1
    assert_log_line "ERROR - Unknown revision for --changed-since '--output=x': fatal: bad revision '--output=x'"
    [ ! -e "$clone/x" ] && [ ! -e x ]
}

@test "--select: a folder's exact name selects it alone; wildcards skip hidden parts such as .terraform" {
    local work="$SCRATCH/work-infra"
    mkdir -p "$work/env[1]" "$work/env1"
    printf 'locals {}\n' >"$work/env[1]/main.tf"
    printf 'locals {}\n' >"$work/env1/main.tf"
    git -C "$work" add -A && git -C "$work" commit -qm envs && git -C "$work" push -q "$remote" main
    clone_first
    # Terraform's own module copy after an init, as the next discovery finds it.
    mkdir -p "$clone/apps/web/.terraform/modules/vpc"
    printf 'locals {}\n' >"$clone/apps/web/.terraform/modules/vpc/main.tf"

    run_tfrunner "${ws[@]}" --select 'env[1]' --show-folders
    assert_status 0
    [ "$out" = "$(folder_index "$clone" 'env[1]')"$'\tenv[1]\tmain.tf\t\t0' ]
    run_tfrunner "${ws[@]}" --select 'env\[1\]' --select 'env[0-9]' --show-folders
    [ "$(cut -f2 <<<"$out")" = $'env[1]\nenv1' ]

    run_tfrunner "${ws[@]}" --select 'apps/*/*/*/*' --show-folders
    assert_status 1
    [[ "$err" == *"ERROR - --select pattern 'apps/*/*/*/*' matches no folder. The folders are: "*"apps/web/.terraform/modules/vpc"* ]]
    run_tfrunner "${ws[@]}" --select 'apps/web/.terraform/modules/vpc' --select '*' --show-folders
    assert_status 0
    [ "$(cut -f2 <<<"$out" | head -n 1)" = apps/web/.terraform/modules/vpc ]
    [ "$(cut -f2 <<<"$out" | tail -n +2 | LC_ALL=C sort)" = $'env1\nenv[1]\nnetwork' ]
    [[ "$out" != *.git* ]]
}

@test "--changed forgets a change only once it is applied: a failed apply is run again" {
    skip_without_terraform
    clone_first
    run_tfrunner "${ws[@]}" --changed --show-folders  # the base starts here
    # The new configuration fails while $SCRATCH/fault exists: a passing fault.
    cat >>"$SCRATCH/work-infra/network/main.tf" <<TF
resource "terraform_data" "step" {
  input = "v2"
  provisioner "local-exec" {
    command = "test ! -e $SCRATCH/fault"
  }
}
TF
    push_change network/main.tf
    head="$(git -C "$SCRATCH/work-infra" rev-parse HEAD)"
    touch "$SCRATCH/fault"
    run_tfrunner "${ws[@]}" --changed --apply --auto-approve
    assert_status 1
    assert_log_line "INFO - Changed folder $(folder_index "$clone" network): network"
    refute_log_line "INFO - Changes up to ${head:0:12} are applied; later --changed runs compare with it"

    rm "$SCRATCH/fault"
    run_tfrunner "${ws[@]}" --changed --apply --auto-approve
    assert_status 0
    assert_log_line "INFO - Changed folder $(folder_index "$clone" network): network"
    assert_log_line "INFO - Changes up to ${head:0:12} are applied; later --changed runs compare with it"
    [ "$(cat "$clone/.git/tfrunner-changed-base")" = "$head" ]

    run_tfrunner "${ws[@]}" --changed --apply --auto-approve
    assert_status 0
    assert_log_line "INFO - No folder changed since ${head:0:12}"
}

@test "--changed forgets nothing for previews, other runs, plans or a partial --select" {
    skip_without_terraform
    clone_first
    base="$(git -C "$clone" rev-parse HEAD)"
    push_change network/main.tf
    # A preview and runs without --changed pull too; none of them moves the base.
    run_tfrunner "${ws[@]}" --changed --show-folders
    [ "$(cut -f2 <<<"$out")" = network ]
    run_tfrunner "${ws[@]}" --show-folders
    push_change envs/prod/main.tf
    run_tfrunner "${ws[@]}" --select apps/web --plan-only
    assert_status 0
    [ "$(git -C "$clone" rev-parse HEAD)" = "$(git -C "$SCRATCH/work-infra" rev-parse HEAD)" ]
    run_tfrunner "${ws[@]}" --changed --plan-only
    assert_status 0
    assert_log_line "INFO - Changed folder $(folder_index "$clone" network): network"
    assert_log_line "INFO - Changed folder $(folder_index "$clone" envs/prod): envs/prod"
    # Applying one of the two changed folders leaves the other one to come.
    run_tfrunner "${ws[@]}" --changed --select network --apply --auto-approve
    assert_status 0
    [ "$(cat "$clone/.git/tfrunner-changed-base")" = "$base" ]
    run_tfrunner "${ws[@]}" --changed --show-folders
    [ "$(cut -f2 <<<"$out" | sort)" = $'envs/prod\nnetwork' ]
    assert_log_line "INFO - Changed folder $(folder_index "$clone" envs/prod): envs/prod"

    run_tfrunner "${ws[@]}" --changed --apply --auto-approve
    assert_status 0
    run_tfrunner "${ws[@]}" --changed --show-folders
    assert_log_line "INFO - No folder changed since $(git -C "$clone" rev-parse --short=12 HEAD)"
    [ -z "$out" ]
    # --changed-since ignores the base and never moves it.
    kept="$(cat "$clone/.git/tfrunner-changed-base")"
    run_tfrunner "${ws[@]}" --changed-since "$base" --apply --auto-approve
    assert_status 0
    [ "$(cat "$clone/.git/tfrunner-changed-base")" = "$kept" ]
}

@test "--changed follows links inside the clone: a linked module directory and a linked file" {
    local work="$SCRATCH/work-infra"
    mkdir -p "$work/apps/svc" "$work/shared"
    printf 'module "vpc" {\n  source = "./vpc"\n}\n' >"$work/apps/svc/main.tf"
    ln -s ../../modules/vpc "$work/apps/svc/vpc"
    printf 'locals { common = 1 }\n' >"$work/shared/common.tfpart"
    ln -s ../shared/common.tfpart "$work/network/common.tf"
    git -C "$work" add -A && git -C "$work" commit -qm links && git -C "$work" push -q "$remote" main
    clone_first

    push_change modules/vpc/main.tf
    run_tfrunner "${ws[@]}" --changed --show-folders
    assert_status 0
    assert_log_line "INFO - Changed folder $(folder_index "$clone" apps/svc): apps/svc (through module modules/vpc)"
    [ "$(cut -f2 <<<"$out" | sort)" = $'apps/api\napps/svc\napps/web\nmodules/vpc' ]

    push_change shared/common.tfpart
    run_tfrunner "${ws[@]}" --changed-since HEAD~1 --show-folders
    assert_status 0
    [ "$(cut -f2 <<<"$out")" = network ]
}

@test "--changed reads module calls as HCL: heredocs, block comments and a byte-order mark hide none; a file too large is named" {
    local work="$SCRATCH/work-infra"
    printf '\xef\xbb\xbfmodule "vpc" {\n  source = "../../modules/vpc"\n}\n' >"$work/apps/web/main.tf"
    cat >"$work/network/main.tf" <<'TF'
resource "terraform_data" "count" {
  provisioner "local-exec" {
    command = <<-EOT
      ARR=(a b); echo "$${#ARR[@]} {"
    EOT
  }
}
/* { */
module "vpc" {
  source = "../modules/vpc"
}
TF
    mkdir -p "$work/envs/big"
    { head -c $((16 * 1024 * 1024)) /dev/zero | tr '\0' '\n'; printf 'module "vpc" {\n  source = "../../modules/vpc"\n}\n'; } >"$work/envs/big/main.tf"
    git -C "$work" add -A && git -C "$work" commit -qm hcl && git -C "$work" push -q "$remote" main
    clone_first
    push_change modules/vpc/variables.tf
    run_tfrunner "${ws[@]}" --changed --show-folders
    assert_status 0
    [ "$(cut -f2 <<<"$out" | sort)" = $'apps/api\napps/web\nmodules/vpc\nnetwork' ]
    assert_log_line "WARNING - Module calls in envs/big/main.tf were not read: the file is larger than 16 MiB"
}

@test "--changed-since ':/text' finds the commit as git does" {
    clone_first
    push_change network/main.tf
    push_change envs/prod/main.tf
    run_tfrunner "${ws[@]}" --changed-since ':/touch network' --show-folders
    assert_status 0
    [ "$(cut -f2 <<<"$out")" = envs/prod ]
    assert_log_line "INFO - Changed folder $(folder_index "$clone" envs/prod): envs/prod"
    refute_log_line "INFO - Changed folder $(folder_index "$clone" network): network"
    run_tfrunner "${ws[@]}" --changed-since 'HEAD^{tree}' --show-folders
    assert_status 1
    assert_log_line "ERROR - Unknown revision for --changed-since 'HEAD^{tree}': 'HEAD^{tree}' names no single commit"
}
