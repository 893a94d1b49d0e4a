#!/usr/bin/env bats
# Cases of the corpus of configurations Terraform read (tests/corpus/terraform_reads), applied
# by tfrunner with the real terraform in the order it infers, the worst order selected: each
# reader's own output names the writer Terraform read, and the order is the one that reading
# needs.

load ../lib/helpers

setup() {
    common_setup
    skip_without_terraform
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
}

teardown() {
    common_teardown
}

# apply_case CASE READER WRITER: the case committed as a repository, the reader selected before
# its writer, applied; the reader's writer output read back.
apply_case() {
    local case="$1" reader="$2" writer="$3"
    REMOTE="$(make_repo "$TFRUNNER_SOURCE_DIR/tests/corpus/terraform_reads/$case" "$case")"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws")
    run_tfrunner "${ARGS[@]}" --show-folders
    assert_status 0
    [ "$(awk -F'\t' -v r="$reader" '$2 == r {print $4}' <<<"$out")" = "$writer" ] || { echo "$out" >&2; false; }
    ! grep -q WARNING <<<"$err" || { echo "$err" >&2; false; }
    run_tfrunner "${ARGS[@]}" --select "$reader" --select "$writer" --apply --auto-approve
    assert_status 0
    assert_log_line "INFO - Running $writer before $reader: $reader reads its state (data.terraform_remote_state.network)"
    read_back="$(cd "$SCRATCH/ws/$case/$reader" && terraform output -raw writer)"
}

@test "ten override files: the last by name gives the backend, and the reader's order follows it" {
    apply_case ten_overrides app network
    [ "$read_back" = network ]
    [ -s "$SCRATCH/ws/ten_overrides/network/o9.tfstate" ]
    [ -z "$(find "$SCRATCH/ws/ten_overrides/network" -name 'o[0-8].tfstate')" ]
}

@test "an override of a remote-state block replaces its config: the read and its order follow the override" {
    apply_case data_block_override app network
    [ "$read_back" = network ]
    # The original config's target, old, is neither needed nor run.
    [ ! -e "$SCRATCH/ws/data_block_override/old/terraform.tfstate" ]
}
