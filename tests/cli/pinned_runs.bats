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

# A repository whose folders each hold one value, "v1"; its second commit (pushed while the
# pipeline runs) makes them "v2-UNREVIEWED" and deletes env[1].
value_repo() {
    local src="$SCRATCH/values" name
    for name in net app env1 "env[1]"; do
        mkdir -p "$src/$name"
        printf 'resource "terraform_data" "v" {\n  input = "v1"\n}\n' >"$src/$name/main.tf"
    done
    echo net >"$src/app/.tfrunner-after"
    VALUES="$(make_repo "$src" values)"
    V1="$(git -C "$SCRATCH/work-values" rev-parse HEAD)"
    sed -i 's/"v1"/"v2-UNREVIEWED"/' "$SCRATCH"/work-values/*/main.tf
    git -C "$SCRATCH/work-values" rm -rqf 'env[1]'
    git -C "$SCRATCH/work-values" commit -qam "unreviewed"
    V2="$(git -C "$SCRATCH/work-values" rev-parse HEAD)"
    git -C "$SCRATCH/work-values" reset -q --hard "$V1"
}

# The value each folder's state holds, "folder=value" a line, sorted; "-" for no state.
state_values() {
    local dir="$1" name
    for name in app env1 "env[1]" net; do
        if [ -f "$dir/$name/terraform.tfstate" ]; then
            echo "$name=$(jq -r '.resources[0].instances[0].attributes.input.value' "$dir/$name/terraform.tfstate")"
        else
            echo "$name=-"
        fi
    done
}

@test "gitlab-ci-local runs the generated pipeline: a push while it runs changes nothing, every job applies the pipeline's commit; a checkout at another commit applies nothing" {
    command -v gitlab-ci-local >/dev/null || skip "SKIPPED: gitlab-ci-local is not installed"
    skip_without_terraform
    unset FAKE_TF_RECORD
    PATH="${PATH#"$SCRATCH/fakebin:"}"
    value_repo
    git clone -q "$VALUES" "$SCRATCH/project"
    run_tfrunner --checkout "$SCRATCH/project" --commit "$V1" --working-dir "$SCRATCH/gen" --pipeline gitlab --apply --auto-approve
    assert_status 0
    printf '%s\n' "$out" >"$SCRATCH/project/.gitlab-ci.yml"
    git -C "$SCRATCH/project" remote set-url origin https://gitlab.example.com/ops/infra.git

    # The first apply pushes the unreviewed commit, as a push during the pipeline would.
    mkdir -p "$SCRATCH/bin"
    ln -s "$TFRUNNER" "$SCRATCH/bin/tfrunner"
    cat >"$SCRATCH/bin/terraform" <<EOT
#!/usr/bin/env bash
if [ "\$1" = apply ] && mkdir "$SCRATCH/pushed" 2>/dev/null; then
    git -C "$SCRATCH/work-values" reset -q --hard "$V2" && git -C "$SCRATCH/work-values" push -q "$VALUES" main
fi
exec "$(command -v terraform)" "\$@"
EOT
    chmod +x "$SCRATCH/bin/terraform"
    (cd "$SCRATCH/project" && PATH="$SCRATCH/bin:$PATH" gitlab-ci-local --shell-executor-no-image \
        --concurrency 4 >"$SCRATCH/gcl.log" 2>&1) || { cat "$SCRATCH/gcl.log"; false; }
    [ -d "$SCRATCH/pushed" ] && [ "$(git -C "$VALUES" rev-parse main)" = "$V2" ]
    [ "$(state_values "$SCRATCH/project")" = $'app=v1\nenv1=v1\nenv[1]=v1\nnet=v1' ]
    [ "$(grep -c "Using commit: $V1" "$SCRATCH/gcl.log")" = 4 ]

    # The runner's checkout moved on to the unreviewed commit: every job refuses it.
    git -C "$SCRATCH/project" fetch -q "$VALUES" main && git -C "$SCRATCH/project" checkout -q -B main "$V2"
    ! (cd "$SCRATCH/project" && PATH="$SCRATCH/bin:$PATH" gitlab-ci-local --shell-executor-no-image \
        --concurrency 4 >"$SCRATCH/gcl2.log" 2>&1)
    grep -qF "is at ${V2:0:12}, not at the commit $V1 this run must use" "$SCRATCH/gcl2.log"
    ! grep -q 'Running terraform apply' "$SCRATCH/gcl2.log"
    # The states are as the first pipeline left them (git leaves env[1]'s untracked state).
    [ "$(state_values "$SCRATCH/project")" = $'app=v1\nenv1=v1\nenv[1]=v1\nnet=v1' ]
}
