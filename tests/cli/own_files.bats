#!/usr/bin/env bats
# tfrunner's own files never cost the state its room: Terraform's standard output, kept on
# disk where the states live, is held to its first and last part, and --cleanup keeps the
# local states that exist nowhere else. Real git, real terraform.

load ../lib/helpers

setup() {
    common_setup
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    bound_runs 240
}

teardown() {
    [ -z "${mounted:-}" ] || umount -l "$mounted" 2>/dev/null || true
    common_teardown
}

# small_fs DIR SIZE: a file system of SIZE at DIR for this test (a tmpfs, else a loop-mounted
# ext4 image), or a visible skip.
small_fs() {
    [ "$(id -u)" -eq 0 ] || skip "SKIPPED: mounting a small file system needs root"
    mkdir -p "$1"
    if mount -t tmpfs -o "size=$2" tmpfs "$1" 2>/dev/null; then
        mounted="$1"
        return 0
    fi
    truncate -s "$2" "$SCRATCH/fs.img" && mkfs.ext4 -q -F "$SCRATCH/fs.img" 2>/dev/null &&
        mount -o loop "$SCRATCH/fs.img" "$1" 2>/dev/null ||
        skip "SKIPPED: this machine allows neither a tmpfs nor a loop mount"
    mounted="$1"
}

# A folder `app` of three resources, the second printing LINES lines of 100 bytes.
make_printing_repo() {
    mkdir -p "$SCRATCH/src/app" "$SCRATCH/src/other"
    cat >"$SCRATCH/src/app/main.tf" <<TF
resource "terraform_data" "first" {}
resource "terraform_data" "loud" {
  depends_on = [terraform_data.first]
  provisioner "local-exec" {
    command = "yes 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' | head -n $1"
  }
}
resource "terraform_data" "last" { depends_on = [terraform_data.loud] }
TF
    echo 'resource "terraform_data" "x" {}' >"$SCRATCH/src/other/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src" printing)"
}

@test "a 12 MiB file system and an apply that prints 30 MB: the state is whole, the run is Terraform's, the WARNING names what was left out" {
    skip_without_terraform
    small_fs "$SCRATCH/small" 12m
    make_printing_repo 300000
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/small/ws" --select app --apply \
        --auto-approve --json-report "$SCRATCH/report.json"
    not_hung_or_crashed
    assert_status 0
    state="$SCRATCH/small/ws/printing/app/terraform.tfstate"
    [ "$(jq '[.resources[] | .name] | sort | join(",")' -r "$state")" = "first,last,loud" ]
    [ "$(jq '[.resources[].instances[] | select(.status == "tainted")] | length' "$state")" = 0 ]
    [ "$(log_lines_matching "^WARNING - Folder app: apply: [0-9]+ lines \([0-9.]+ MiB\) of Terraform's standard output were left out, its first and last [0-9.]+ MiB kept: its output files take no more than a quarter of the free space where they are kept \(--spool-dir\), so that the states there keep room$" | wc -l)" = 1 ] ||
        { echo "$err" >&2; false; }
    # The summary line came after the cut and was read all the same.
    [[ "$out" == *"lines ("*" MiB) left out ..."* ]]
    [[ "$out" == *"Apply complete! Resources: 3 added, 0 changed, 0 destroyed."* ]]
    [ "$(jq -c '.folders[0].changes' "$SCRATCH/report.json")" = '{"add":3,"change":0,"destroy":0}' ]
    # The next plan agrees: nothing left to create.
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/small/ws" --select app --plan-only
    assert_status 0
    [[ "$out" == *"No changes."* ]]
}

@test "--cleanup keeps a working directory that holds untracked local state and says which; --remove-local-state removes it" {
    skip_without_terraform
    make_printing_repo 1
    ws="$SCRATCH/ws"
    run_tfrunner --repo-url "$REMOTE" --working-dir "$ws" --select app --apply --auto-approve
    assert_status 0
    run_tfrunner --repo-url "$REMOTE" --working-dir "$ws" --select other --plan-only --cleanup \
        --json-report "$SCRATCH/report.json"
    assert_status 0  # the run's own outcome
    assert_log_line "ERROR - Cleanup kept $ws: it holds local Terraform state that Git does not track, which exists nowhere else (printing/app/terraform.tfstate); --remove-local-state removes it with the rest"
    refute_log_line "INFO - Cleanup completed"
    [ "$(jq -c '.cleanup_kept_local_state' "$SCRATCH/report.json")" = '["printing/app/terraform.tfstate"]' ]
    [ -s "$ws/printing/app/terraform.tfstate" ]
    # A workspace's state is listed too; a state Git tracks is not.
    mkdir -p "$ws/printing/app/terraform.tfstate.d/prod"
    cp "$ws/printing/app/terraform.tfstate" "$ws/printing/app/terraform.tfstate.d/prod/"
    commit_to_repo printing other/terraform.tfstate \
        '{"version": 4, "terraform_version": "1.11.4", "serial": 1, "lineage": "l", "outputs": {}, "resources": []}'
    run_tfrunner --repo-url "$REMOTE" --working-dir "$ws" --select other --plan-only --cleanup
    assert_status 0
    kept="$(log_lines_matching '^ERROR - Cleanup kept')"
    [[ "$kept" == *"(printing/app/terraform.tfstate, printing/app/terraform.tfstate.d/prod/terraform.tfstate)"* ||
        "$kept" == *"(printing/app/terraform.tfstate.d/prod/terraform.tfstate, printing/app/terraform.tfstate)"* ]] ||
        { echo "$err" >&2; false; }
    run_tfrunner --repo-url "$REMOTE" --working-dir "$ws" --select other --plan-only --remove-local-state
    assert_status 0
    assert_log_line "INFO - Cleanup completed"
    [ ! -e "$ws" ]
}
