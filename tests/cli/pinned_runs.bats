#!/usr/bin/env bats
# --checkout, --commit and --select-exact: a run on an existing checkout, pinned to one
# commit, naming its folder exactly, as the generated CI jobs run tfrunner.

load ../lib/helpers

setup() {
    common_setup
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    local src="$SCRATCH/src" name
    for name in net env1 "env[1]"; do
        mkdir -p "$src/$name"
        echo 'resource "terraform_data" "x" {}' >"$src/$name/main.tf"
    done
    REMOTE="$(make_repo "$src" infra)"
    C1="$(git -C "$SCRATCH/work-infra" rev-parse HEAD)"
    git clone -q "$REMOTE" "$SCRATCH/checkout"
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH/record"
    mkdir -p "$FAKE_TF_RECORD"
}

teardown() { common_teardown; }

# How many applies terraform was asked for (empty when it was never called).
applied_in() {
    [ -e "$FAKE_TF_RECORD/calls" ] || return 0
    grep -c '^terraform apply' "$FAKE_TF_RECORD/calls" || true
}

@test "--checkout runs the checkout as it stands: no clone or pull, its Git state untouched, tfrunner's files in the working directory, never removed by --cleanup" {
    git -C "$SCRATCH/checkout" checkout -q --detach
    before="$(git -C "$SCRATCH/checkout" status --porcelain=v2 --branch --untracked-files=no)"
    commit_to_repo infra net/extra.tf '# pushed after the checkout'
    run_tfrunner --checkout "$SCRATCH/checkout/" --working-dir "$SCRATCH/wd" --select-exact net --apply --auto-approve --cleanup
    assert_status 0
    assert_log_line "INFO - Using checkout: $SCRATCH/checkout/"
    refute_log_line "INFO - Using repository: .*"
    [ -z "$(log_lines_matching 'Cloning|Pulling|pull')" ]
    [ "$(cat "$FAKE_TF_RECORD/cwd")" = "$(cd "$SCRATCH/checkout/net" && pwd -P)" ]
    [ ! -e "$SCRATCH/checkout/net/extra.tf" ]
    [ "$(git -C "$SCRATCH/checkout" status --porcelain=v2 --branch --untracked-files=no)" = "$before" ]
    # The working directory (lock, outputs) went; the checkout stays.
    [ ! -e "$SCRATCH/wd" ] && [ -d "$SCRATCH/checkout/.git" ]
    [ ! -e "$SCRATCH/checkout/.tfrunner.lock" ]

    # A working directory that holds the checkout is never removed.
    run_tfrunner --checkout "$SCRATCH/checkout" --working-dir "$SCRATCH" --select-exact net --plan-only --cleanup
    assert_status 0
    assert_log_line "ERROR - Error during cleanup: refusing to remove '$SCRATCH': it holds the checkout $SCRATCH/checkout"
    [ -f "$SCRATCH/checkout/net/main.tf" ]

    # --changed keeps its base in tfrunner's clone: refused before anything runs.
    run_tfrunner --checkout "$SCRATCH/checkout" --working-dir "$SCRATCH/wd" --changed --plan-only
    assert_status 2
    grep -qF 'argument --changed: not allowed with --checkout (its base lives in tfrunner'"'"'s own clone); use --changed-since REV' <<<"$err"
    run_tfrunner --checkout "$SCRATCH/nowhere" --working-dir "$SCRATCH/wd" --select-exact net --plan-only
    assert_status 1
    assert_log_line "ERROR - Cannot use the checkout: cannot enter directory '$SCRATCH/nowhere': No such file or directory"
}

@test "--commit: a checkout at another commit applies nothing; tfrunner's clone is moved to the commit, once its branch holds it" {
    commit_to_repo infra net/main.tf 'resource "terraform_data" "y" {}'
    c2="$(git -C "$SCRATCH/work-infra" rev-parse HEAD)"
    run_tfrunner --checkout "$SCRATCH/checkout" --working-dir "$SCRATCH/wd" --commit "${c2:0:10}" --select-exact net --apply --auto-approve
    assert_status 1
    assert_log_line "ERROR - The checkout $SCRATCH/checkout is at ${C1:0:12} and has no commit ${c2:0:10}"
    [ ! -e "$FAKE_TF_RECORD/calls" ]
    git -C "$SCRATCH/checkout" fetch -q
    run_tfrunner --checkout "$SCRATCH/checkout" --working-dir "$SCRATCH/wd" --commit "$c2" --select-exact net --apply --auto-approve
    assert_status 1
    assert_log_line "ERROR - The checkout $SCRATCH/checkout is at ${C1:0:12}, not at the commit $c2 this run must use"
    [ ! -e "$FAKE_TF_RECORD/calls" ]
    # Abbreviated, in capitals: the same commit.
    run_tfrunner --checkout "$SCRATCH/checkout" --working-dir "$SCRATCH/wd" --commit "$(tr a-f A-F <<<"${C1:0:8}")" --select-exact net --apply --auto-approve
    assert_status 0
    assert_log_line "INFO - Using commit: $C1"
    [ "$(applied_in)" = 1 ]

    # tfrunner's own clone: pulled, then the older commit checked out, detached.
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --commit "$C1" --select-exact net --plan-only
    assert_status 0
    assert_log_line "INFO - Using commit: $C1"
    [ "$(git -C "$SCRATCH/ws/infra" rev-parse HEAD)" = "$C1" ]
    ! grep -q terraform_data.*y "$SCRATCH/ws/infra/net/main.tf"
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --commit "$c2" --select-exact net --plan-only
    assert_status 0
    [ "$(git -C "$SCRATCH/ws/infra" rev-parse HEAD)" = "$c2" ]
    # A commit the branch does not hold, and one nobody has.
    git -C "$SCRATCH/work-infra" checkout -q -b side
    commit_to_repo infra side.txt side && git -C "$SCRATCH/work-infra" push -q "$REMOTE" side
    side="$(git -C "$SCRATCH/work-infra" rev-parse HEAD)"
    git -C "$SCRATCH/ws/infra" fetch -q origin side
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --commit "$side" --select-exact net --apply --auto-approve
    assert_status 1
    assert_log_line "ERROR - The commit $side is not on the branch main; refusing to run it"
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --commit deadbeef --select-exact net --apply --auto-approve
    assert_status 1
    assert_log_line "ERROR - The commit deadbeef is not in the clone (origin/main was fetched)"
    [ "$(applied_in)" = 1 ]
}

@test "--select-exact runs the folder of that exact name, and fails naming a folder that is gone, never falling back to a pattern" {
    run_tfrunner --checkout "$SCRATCH/checkout" --working-dir "$SCRATCH/wd" --select-exact 'env[1]' --apply --auto-approve
    assert_status 0
    [ "$(cat "$FAKE_TF_RECORD/cwd")" = "$(cd "$SCRATCH/checkout/env[1]" && pwd -P)" ]
    git -C "$SCRATCH/checkout" rm -rq 'env[1]' && git -C "$SCRATCH/checkout" commit -qm 'env[1] goes'
    rm -rf "$FAKE_TF_RECORD" && mkdir "$FAKE_TF_RECORD"
    run_tfrunner --checkout "$SCRATCH/checkout" --working-dir "$SCRATCH/wd" --select-exact 'env[1]' --apply --auto-approve
    assert_status 1
    assert_log_line "ERROR - --select-exact: no Terraform folder is named 'env[1]' at this commit"
    [ ! -e "$FAKE_TF_RECORD/calls" ]
    # --select, by contrast, falls back to the pattern that env1 matches.
    run_tfrunner --checkout "$SCRATCH/checkout" --working-dir "$SCRATCH/wd" --select 'env[1]' --show-folders
    assert_status 0
    [ "$(cut -f2 <<<"$out")" = env1 ]
}
