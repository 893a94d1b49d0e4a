#!/usr/bin/env bats
# One repository, several environments, with real terraform and local state. The writer,
# network, has a partial backend whose state file comes from envs/ENV.tfbackend; the reader,
# apps/reader (listed first, one level deeper), reads it through a path in envs/ENV.tfvars.
# Both files sit at the clone's root and serve both folders.

load ../lib/helpers

setup() {
    common_setup
    skip_without_terraform
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
}

teardown() { common_teardown; }

make_environment_repo() {
    local src="$SCRATCH/src"
    mkdir -p "$src/network" "$src/apps/reader" "$src/envs"
    cat >"$src/network/main.tf" <<'EOT'
terraform {
  backend "local" {}
}
variable "env" {}
variable "network_state" {}
resource "terraform_data" "vpc" {
  input = "vpc-${var.env}"
}
output "vpc" {
  value = terraform_data.vpc.output
}
EOT
    cat >"$src/apps/reader/main.tf" <<'EOT'
terraform {
  backend "local" {}
}
variable "env" {}
variable "network_state" {}
data "terraform_remote_state" "network" {
  backend = "local"
  config = {
    path = var.network_state
  }
}
output "seen" {
  value = data.terraform_remote_state.network.outputs.vpc
}
EOT
    local env
    for env in dev prod; do
        printf 'path = "terraform.%s.tfstate"\n' "$env" >"$src/envs/$env.tfbackend"
        printf 'env = "%s"\nnetwork_state = "../../network/terraform.%s.tfstate"\n' "$env" "$env" \
            >"$src/envs/$env.tfvars"
    done
    REMOTE="$(make_repo "$src" envs)"
    # The reader first: the order must come from the files.
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select apps/reader --select network)
    CLONE="$SCRATCH/ws/envs"
}

# output_of STATE NAME: an output's value in a state file.
output_of() { jq -r ".outputs.$2.value" "$1"; }

@test "each environment's backend and variables files reach every folder, and order the run" {
    make_environment_repo
    run_tfrunner "${ARGS[@]}" --backend-config envs/dev.tfbackend --tfvars envs/dev.tfvars \
        --apply --auto-approve
    assert_status 0
    assert_log_line "INFO - Running network before apps/reader: apps/reader reads its state (data.terraform_remote_state.network)"
    refute_log_line "WARNING - Order not inferred"
    [ "$(output_of "$CLONE/network/terraform.dev.tfstate" vpc)" = vpc-dev ]
    [ "$(output_of "$CLONE/apps/reader/terraform.dev.tfstate" seen)" = vpc-dev ]
    local dev_states
    dev_states="$(cat "$CLONE/network/terraform.dev.tfstate" "$CLONE/apps/reader/terraform.dev.tfstate")"

    # prod in the same working directory, from the environment file: its own states, dev's
    # untouched.
    printf 'BACKEND_CONFIG=envs/prod.tfbackend\nTFVARS=envs/prod.tfvars\n' >"$SCRATCH/.env"
    run_tfrunner "${ARGS[@]}" --apply --auto-approve
    assert_status 0
    [ "$(output_of "$CLONE/network/terraform.prod.tfstate" vpc)" = vpc-prod ]
    [ "$(output_of "$CLONE/apps/reader/terraform.prod.tfstate" seen)" = vpc-prod ]
    [ "$(cat "$CLONE/network/terraform.dev.tfstate" "$CLONE/apps/reader/terraform.dev.tfstate")" = "$dev_states" ]
}

@test "a file no selected folder can find stops the run before Terraform starts; validation gets none" {
    make_environment_repo
    run_tfrunner "${ARGS[@]}" --backend-config envs/stage.tfbackend --plan-only
    assert_status 1
    assert_log_line "ERROR - Backend configuration file envs/stage.tfbackend not found for any selected folder (looked in each folder and its parents up to the clone's root)"
    refute_log_line "INFO - Selected folder: network"

    # KEY=VALUE is no file; a file found for one folder only stops the other at init, naming
    # where it looked.
    commit_to_repo envs network/only.tfbackend 'path = "x.tfstate"'
    use_fake terraform
    run_tfrunner "${ARGS[@]}" --backend-config 'path=y.tfstate' --backend-config only.tfbackend --plan-only
    assert_status 1
    assert_log_line "ERROR - Cannot run terraform init in apps/reader: Backend configuration file only.tfbackend not found; looked in $CLONE/apps/reader, $CLONE/apps, $CLONE"
}

@test "init gets the backend values in order, plan the shared variables after --vars-file, validation none" {
    make_environment_repo
    commit_to_repo envs network/own.tfvars 'env = "own"'
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH/record"
    mkdir -p "$FAKE_TF_RECORD"
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select network --plan-only \
        --backend-config envs/dev.tfbackend --backend-config 'path=other.tfstate' \
        --vars-file own.tfvars --tfvars envs/dev.tfvars
    assert_status 0
    [ "$(cat "$FAKE_TF_RECORD/calls")" = "terraform --version
terraform init -backend=false -no-color
terraform init -no-color -reconfigure -backend-config=$CLONE/envs/dev.tfbackend -backend-config=path=other.tfstate
terraform plan -no-color -var-file own.tfvars -var-file=$CLONE/envs/dev.tfvars" ]

    # A --vars-file that no selected folder holds is said once; the plans run without it.
    run_tfrunner "${ARGS[@]}" --vars-file dev.tfvars --plan-only
    assert_status 0
    [ "$(grep -c '^WARNING - Variables file dev.tfvars (--vars-file) is in no selected folder' <<<"$err")" = 1 ]
}

@test "TF_WORKSPACE: the order is inferred through terraform.workspace and the state lands in the workspace" {
    local src="$SCRATCH/src"
    mkdir -p "$src/network" "$src/apps/reader"
    cat >"$src/network/main.tf" <<'EOT'
terraform {
  backend "local" {
    workspace_dir = "../states"
  }
}
resource "terraform_data" "vpc" {
  input = "vpc-${terraform.workspace}"
}
output "vpc" {
  value = terraform_data.vpc.output
}
EOT
    cat >"$src/apps/reader/main.tf" <<'EOT'
terraform {
  backend "local" {
    workspace_dir = "../../states-reader"
  }
}
data "terraform_remote_state" "network" {
  backend   = "local"
  workspace = terraform.workspace
  config = {
    workspace_dir = "../../states"
  }
}
output "seen" {
  value = data.terraform_remote_state.network.outputs.vpc
}
EOT
    REMOTE="$(make_repo "$src" ws)"
    export TF_WORKSPACE=dev
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select apps/reader --select network --apply --auto-approve \
        --create-workspace --json-report "$SCRATCH/report.json"
    assert_status 0
    assert_log_line "INFO - Using workspace: dev"
    assert_log_line "INFO - Running network before apps/reader: apps/reader reads its state (data.terraform_remote_state.network)"
    [ "$(output_of "$SCRATCH/ws/ws/states/dev/terraform.tfstate" vpc)" = vpc-dev ]
    [ "$(output_of "$SCRATCH/ws/ws/states-reader/dev/terraform.tfstate" seen)" = vpc-dev ]
    [ "$(jq -r .workspace "$SCRATCH/report.json")" = dev ]
}

# edges: --show-folders' output as "name<TAB>needs<TAB>wave" lines, needs and lines sorted (the
# folder list keeps the file system's order).
edges() {
    local line needs
    while IFS= read -r line; do
        needs="$(cut -f4 <<<"$line" | tr , '\n' | LC_ALL=C sort | paste -sd,)"
        printf '%s\t%s\t%s\n' "$(cut -f2 <<<"$line")" "$needs" "$(cut -f5 <<<"$line")"
    done <<<"$out" | LC_ALL=C sort
}

# The two public layouts, for --show-folders: every edge once the environment is given, none
# wrong, and nothing unresolved said below WARNING.
@test "--show-folders: a gcs partial backend, reads through a shared .tfvars and terraform.workspace" {
    REMOTE="$(make_repo "$TFRUNNER_SOURCE_DIR/tests/fixtures/layouts/gcs-partial" gcs)"
    local args=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --show-folders)

    # Blind without the environment, and saying so.
    run_tfrunner "${args[@]}"
    assert_status 0
    [ "$(edges | cut -f1,2)" = $'configuration/environments\t\nstacks/apps/web\t\nstacks/gke\t\nstacks/network\t' ]
    assert_log_line "WARNING - State of stacks/network cannot be placed: backend \"gcs\": bucket is not given"
    assert_log_line "WARNING - Order not inferred for stacks/gke: data.terraform_remote_state.network: config.bucket uses var.tf_state_bucket, which has no value"
    assert_log_line "WARNING - Order not inferred for 3 remote-state reads and 3 backends: give the values (--tfvars, TF_VAR_name, --backend-config) or declare the order in .tfrunner-after"

    export TF_WORKSPACE=dev
    run_tfrunner "${args[@]}" --backend-config configuration/partials/dev.tfbackend \
        --tfvars configuration/environments/dev.tfvars
    assert_status 0
    [ "$(edges)" = $'configuration/environments\t\t0\nstacks/apps/web\tstacks/gke,stacks/network\t2\nstacks/gke\tstacks/network\t1\nstacks/network\t\t0' ]
    assert_log_line "INFO - Using workspace: dev"
    refute_log_line "WARNING - Order not inferred"
    ! grep -qE 'not inferred|cannot be placed|managed elsewhere' <<<"$err"
}

@test "--show-folders: config written as a block" {
    REMOTE="$(make_repo "$TFRUNNER_SOURCE_DIR/tests/fixtures/layouts/config-block" block)"
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --show-folders
    assert_status 0
    [ "$(edges)" = $'app\tdns,network\t2\ndns\tnetwork\t1\nnetwork\t\t0' ]
    ! grep -qE 'not inferred|cannot be placed|managed elsewhere' <<<"$err"
}

# The backend and the workspace a folder runs in are the ones the run names: never the
# settings or the workspace its .terraform remembers from another environment's run.
@test "a saved backend nobody names is refused; another environment's is replaced with a WARNING" {
    make_environment_repo
    run_tfrunner "${ARGS[@]}" --backend-config envs/dev.tfbackend --tfvars envs/dev.tfvars \
        --apply --auto-approve
    assert_status 0
    local dev_states
    dev_states="$(cat "$CLONE/network/terraform.dev.tfstate" "$CLONE/apps/reader/terraform.dev.tfstate")"

    # The backend option forgotten: init would reuse dev's state for prod's values.
    run_tfrunner "${ARGS[@]}" --tfvars envs/prod.tfvars --apply --auto-approve
    assert_status 1
    assert_log_line "ERROR - Cannot run terraform init in apps/reader: its .terraform keeps backend settings that this run gives nowhere (path=terraform.dev.tfstate); name the environment with --backend-config (or BACKEND_CONFIG, or -backend-config in TF_CLI_ARGS_init), or remove apps/reader/.terraform"
    refute_log_line "INFO - Running terraform init..."
    [ "$(cat "$CLONE/network/terraform.dev.tfstate" "$CLONE/apps/reader/terraform.dev.tfstate")" = "$dev_states" ]

    # Named through TF_CLI_ARGS_init, or switched to prod: said, and reconfigured.
    TF_CLI_ARGS_init="-backend-config=path=terraform.dev.tfstate" run_tfrunner "${ARGS[@]}" \
        --tfvars envs/dev.tfvars --plan-only
    assert_status 0
    refute_log_line "WARNING - Backend of network differs from the one its .terraform keeps"
    run_tfrunner "${ARGS[@]}" --backend-config envs/prod.tfbackend --tfvars envs/prod.tfvars \
        --apply --auto-approve
    assert_status 0
    assert_log_line "WARNING - Backend of network differs from the one its .terraform keeps (path terraform.dev.tfstate -> terraform.prod.tfstate): init runs with -reconfigure, and no state is copied"
    [ "$(output_of "$CLONE/network/terraform.prod.tfstate" vpc)" = vpc-prod ]
    [ "$(cat "$CLONE/network/terraform.dev.tfstate" "$CLONE/apps/reader/terraform.dev.tfstate")" = "$dev_states" ]
}

# make_workspace_repo: network, whose workspaces live outside the clone ($SCRATCH/states), so a
# fresh clone finds them as CI would. Sets REMOTE.
make_workspace_repo() {
    local src="$SCRATCH/src"
    mkdir -p "$src/network" "$SCRATCH/states"
    cat >"$src/network/main.tf" <<EOT
terraform {
  backend "local" {
    path          = "$SCRATCH/default.tfstate"
    workspace_dir = "$SCRATCH/states"
  }
}
resource "terraform_data" "vpc" {
  input = "vpc-\${terraform.workspace}"
}
output "vpc" {
  value = terraform_data.vpc.output
}
EOT
    REMOTE="$(make_repo "$src" wsrepo)"
}

@test "the workspace is the run's: a hand-selected one is not used unnamed, a missing one is refused unless asked for" {
    make_workspace_repo
    local args=(--repo-url "$REMOTE" --select network --apply --auto-approve)
    export TF_WORKSPACE=prod
    run_tfrunner "${args[@]}" --working-dir "$SCRATCH/ws"
    assert_status 1
    assert_log_line 'ERROR - Currently selected workspace "prod" does not exist (create it with --create-workspace, or TFRUNNER_CREATE_WORKSPACE=1)'
    refute_log_line "INFO - Running terraform plan..."
    [ ! -e "$SCRATCH/states/prod" ]
    run_tfrunner "${args[@]}" --working-dir "$SCRATCH/ws" --create-workspace
    assert_status 0
    assert_log_line "INFO - Created workspace prod"
    [ "$(output_of "$SCRATCH/states/prod/terraform.tfstate" vpc)" = vpc-prod ]

    # A typo, in the clone used before and in a fresh one, as CI runs: refused the same way,
    # and nothing made; the variable asks as the option does.
    local dir
    export TF_WORKSPACE=prdo
    for dir in ws fresh; do
        run_tfrunner "${args[@]}" --working-dir "$SCRATCH/$dir"
        assert_status 1
        assert_log_line 'ERROR - Currently selected workspace "prdo" does not exist (create it with --create-workspace, or TFRUNNER_CREATE_WORKSPACE=1)'
        [ "$(ls "$SCRATCH/states")" = prod ]
    done
    export TF_WORKSPACE=stage TFRUNNER_CREATE_WORKSPACE=1
    run_tfrunner "${args[@]}" --working-dir "$SCRATCH/fresh" --plan-only
    assert_status 0
    [ "$(ls "$SCRATCH/states" | paste -sd,)" = prod,stage ]

    # Selected by hand in the clone, while the run names none: the default workspace is used
    # and said, and prod's resources stay.
    unset TF_WORKSPACE TFRUNNER_CREATE_WORKSPACE
    terraform -chdir="$SCRATCH/ws/wsrepo/network" workspace select prod >/dev/null
    run_tfrunner "${args[@]}" --working-dir "$SCRATCH/ws" --json-report "$SCRATCH/report.json"
    assert_status 0
    assert_log_line 'WARNING - Workspace of network: its .terraform selects "prod", and this run names none (TF_WORKSPACE is not set): Terraform is told to use "default"'
    [ "$(output_of "$SCRATCH/default.tfstate" vpc)" = vpc-default ]
    [ "$(output_of "$SCRATCH/states/prod/terraform.tfstate" vpc)" = vpc-prod ]
    [ "$(jq -r .workspace "$SCRATCH/report.json")" = default ]
}

@test "a workspace whose name starts with '-' is made under that name, not read as an option" {
    make_workspace_repo
    export TF_WORKSPACE=-state=elsewhere
    run_tfrunner --repo-url "$REMOTE" --select network --apply --auto-approve --working-dir "$SCRATCH/ws" \
        --create-workspace
    assert_status 0
    assert_log_line "INFO - Created workspace -state=elsewhere"
    [ "$(output_of "$SCRATCH/states/-state=elsewhere/terraform.tfstate" vpc)" = vpc--state=elsewhere ]
    [ ! -e "$SCRATCH/ws/wsrepo/network/elsewhere" ]
}

@test "each folder says what it gets and from where; an exported variable that beats .env is a WARNING" {
    make_environment_repo
    printf 'BACKEND_CONFIG=envs/prod.tfbackend\nTFVARS=envs/prod.tfvars\n' >"$SCRATCH/.env"
    export BACKEND_CONFIG=envs/dev.tfbackend
    local args=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select network)
    run_tfrunner "${args[@]}" --plan-only --json-report "$SCRATCH/report.json"
    assert_status 0
    assert_log_line "WARNING - BACKEND_CONFIG from the environment (envs/dev.tfbackend) wins over .env's (envs/prod.tfbackend)"
    [ "$(grep -c 'wins over' <<<"$err")" = 1 ]
    assert_log_line "INFO - Folder network gets backend configuration $CLONE/envs/dev.tfbackend (BACKEND_CONFIG from the environment), variables files $CLONE/envs/prod.tfvars (TFVARS from .env), workspace default"
    [ "$(jq -c '.folders[0].environment' "$SCRATCH/report.json")" = \
        "{\"backend_config\":[\"$CLONE/envs/dev.tfbackend\"],\"backend_config_from\":\"BACKEND_CONFIG from the environment\",\"vars_files\":[\"$CLONE/envs/prod.tfvars\"],\"vars_files_from\":\"TFVARS from .env\",\"workspace\":\"default\",\"workspace_from\":null}" ]

    # A folder's own copy is the nearest, and the line names it.
    unset BACKEND_CONFIG
    commit_to_repo envs network/envs/prod.tfvars $'env = "stale"\nnetwork_state = "x"'
    run_tfrunner "${args[@]}" --plan-only --tfvars envs/prod.tfvars
    assert_status 0
    assert_log_line "INFO - Folder network gets backend configuration $CLONE/envs/prod.tfbackend (BACKEND_CONFIG from .env), variables files $CLONE/network/envs/prod.tfvars (--tfvars), workspace default"
}

@test "a secret given as --backend-config KEY=VALUE stays out of the log, the report and the pipelines" {
    make_environment_repo
    use_fake terraform
    run_tfrunner "${ARGS[@]}" --plan-only --backend-config envs/dev.tfbackend \
        --backend-config password=S3cretPW --backend-config 'address=https://tf:S3cretPW@state/x' \
        --backend-config key=network/terraform.tfstate --json-report "$SCRATCH/report.json"
    assert_status 0
    assert_log_line "INFO - Folder network gets backend configuration $CLONE/envs/dev.tfbackend, password=***, address=https://tf:***@state/x, key=network/terraform.tfstate (--backend-config), no variables files, workspace default"
    [ "$(jq -c .backend_config "$SCRATCH/report.json")" = \
        "[\"envs/dev.tfbackend\",\"password=***\",\"address=https://tf:***@state/x\",\"key=network/terraform.tfstate\"]" ]
    ! grep -q S3cretPW "$SCRATCH/report.json" "$SCRATCH/.stderr" "$SCRATCH/.stdout"

    local engine
    for engine in gitlab github; do
        run_tfrunner "${ARGS[@]}" --pipeline "$engine" --apply --auto-approve --backend-config password=S3cretPW
        assert_status 1
        assert_log_line "ERROR - Cannot write password=*** into a pipeline: it holds a secret; give it as a CI variable (TF_CLI_ARGS_init=-backend-config=..., or the backend's own variable) or in a .tfbackend file"
        ! grep -q S3cretPW "$SCRATCH/.stdout" "$SCRATCH/.stderr"
        # A file of settings is carried over, and so is --create-workspace.
        run_tfrunner "${ARGS[@]}" --pipeline "$engine" --apply --auto-approve \
            --backend-config envs/dev.tfbackend --create-workspace
        assert_status 0
        grep -q -- '--backend-config envs/dev.tfbackend --create-workspace' <<<"$out"
    done
}

@test "a password inside a shared state's address is masked in the ERROR" {
    local src="$SCRATCH/src" name
    for name in blue green; do
        mkdir -p "$src/$name"
        printf 'terraform {\n  backend "pg" {\n    conn_str = "postgres://tf:S3cretPW@db/state"\n  }\n}\n' >"$src/$name/main.tf"
    done
    REMOTE="$(make_repo "$src" pg)"
    use_fake terraform
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select blue --select green --apply --auto-approve
    assert_status 1
    log_lines_matching 'both write the state' | grep -q 'pg|postgres://tf:\*\*\*@db/state|'
    ! grep -q S3cretPW "$SCRATCH/.stderr"
}

@test "a FIFO, a link out of the clone and ../ out of it are refused before any Terraform runs" {
    make_environment_repo
    printf 'env = "outside"\n' >"$SCRATCH/outside.tfvars"
    ln -s "$SCRATCH/outside.tfvars" "$SCRATCH/work-envs/envs/linked.tfvars"
    git -C "$SCRATCH/work-envs" add -A && git -C "$SCRATCH/work-envs" commit -qm link
    git -C "$SCRATCH/work-envs" push -q "$REMOTE" main
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH/record"
    mkdir -p "$FAKE_TF_RECORD"
    run_tfrunner "${ARGS[@]}" --plan-only
    assert_status 0
    rm -f "$FAKE_TF_RECORD/calls"
    mkfifo "$CLONE/envs/fifo.tfvars"
    local rows=(
        "envs/fifo.tfvars|ERROR - Variables file envs/fifo.tfvars: $CLONE/envs/fifo.tfvars is a FIFO"
        "envs/linked.tfvars|ERROR - Variables file envs/linked.tfvars: $CLONE/envs/linked.tfvars leads outside the clone, to $SCRATCH/outside.tfvars (give a file outside the clone as an absolute path)"
        "../../outside.tfvars|ERROR - Variables file ../../outside.tfvars: $SCRATCH/outside.tfvars leads outside the clone, to $SCRATCH/outside.tfvars (give a file outside the clone as an absolute path)"
        "$SCRATCH/missing.tfvars|ERROR - Variables file $SCRATCH/missing.tfvars not found"
    )
    local row
    for row in "${rows[@]}"; do
        run_tfrunner "${ARGS[@]}" --plan-only --tfvars "${row%%|*}"
        assert_status 1
        assert_log_line "${row#*|}"
        [ ! -e "$FAKE_TF_RECORD/calls" ]
    done
    # The operator's own absolute path is taken as given.
    run_tfrunner "${ARGS[@]}" --plan-only --tfvars "$SCRATCH/outside.tfvars"
    assert_status 0
    grep -qx "terraform plan -no-color -var-file=$SCRATCH/outside.tfvars" "$FAKE_TF_RECORD/calls"
}

@test "--changed: a change to a shared variables or backend file changes the folders that use it, and --show-folders names them" {
    make_environment_repo
    local args=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --backend-config envs/prod.tfbackend --tfvars envs/prod.tfvars)
    run_tfrunner "${args[@]}" --show-folders
    assert_status 0
    assert_log_line "INFO - Folder network uses the shared files envs/prod.tfbackend, envs/prod.tfvars"
    assert_log_line "INFO - Folder apps/reader uses the shared files envs/prod.tfbackend, envs/prod.tfvars"

    use_fake terraform
    commit_to_repo envs envs/prod.tfvars $'env = "prod2"\nnetwork_state = "../../network/terraform.prod.tfstate"'
    run_tfrunner "${args[@]}" --changed --plan-only
    assert_status 0
    assert_log_line "INFO - Changed folder $(folder_index "$CLONE" network): network (through its shared file envs/prod.tfvars)"
    assert_log_line "INFO - Changed folder $(folder_index "$CLONE" apps/reader): apps/reader (through its shared file envs/prod.tfvars)"
    refute_log_line "INFO - Selected folder: envs"
    [ "$(log_lines_matching '^INFO - Changed folder' | wc -l)" = 2 ]

    # dev's file changed: no prod folder is touched.
    commit_to_repo envs envs/dev.tfvars 'env = "dev2"'
    run_tfrunner "${args[@]}" --changed-since HEAD~1 --plan-only
    assert_status 0
    refute_log_line "INFO - Selected folder: network"
    assert_log_line "INFO - No folder changed since HEAD~1 ($(git -C "$CLONE" rev-parse HEAD~1 | cut -c1-12))"
}

@test "an init or plan error's first line has Terraform's words, not its frame or colour codes" {
    local src="$SCRATCH/src"
    mkdir -p "$src/bad"
    printf 'terraform {\n  backend "local" {\n    bogus = 1\n  }\n}\n' >"$src/bad/main.tf"
    REMOTE="$(make_repo "$src" bad)"
    : >"$SCRATCH/terraformrc"
    TF_CLI_CONFIG_FILE="$SCRATCH/terraformrc" run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select bad --plan-only
    assert_status 1
    assert_log_line "ERROR - Terraform init failed: Error: Unsupported argument"
    # Terraform's own text follows whole.
    grep -q 'An argument named "bogus" is not expected here.' <<<"$err"
}
