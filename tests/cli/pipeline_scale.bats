#!/usr/bin/env bats
# Generated pipelines at scale and across machines: the same bytes whatever order the file
# system lists the folders in, GitLab's 50 needs per job respected by jobs that only wait,
# GitHub's job limit refused by name, and no pushed change skipped when runs are cancelled.

load ../lib/helpers

setup() {
    common_setup
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    JOBS="$TFRUNNER_SOURCE_DIR/tests/scripts/pipeline_jobs.py"
}

teardown() {
    [ -z "${SHM:-}" ] || rm -rf "$SHM"
    common_teardown
}

# checkout_in DIR NAME...: a Git checkout at DIR whose folders are made in the order given,
# each with a main.tf, committed at a fixed moment: the same commit wherever it is made.
checkout_in() {
    local dir="$1" name
    shift
    for name in "$@"; do
        mkdir -p "$dir/$name"
        echo 'resource "terraform_data" "x" {}' >"$dir/$name/main.tf"
    done
    echo z/10 >"$dir/z/2/.tfrunner-after"
    git -C "$dir" init -q -b main
    git -C "$dir" add -A
    GIT_AUTHOR_DATE=2026-01-01T00:00:00Z GIT_COMMITTER_DATE=2026-01-01T00:00:00Z \
        git -C "$dir" commit -q -m folders
}

@test "two checkouts of one commit listed in opposite orders give byte-identical pipelines, and each passes the other's --check" {
    SHM="$(mktemp -d /dev/shm/tfrunner-test.XXXXXX 2>/dev/null)" || skip "SKIPPED: no tmpfs at /dev/shm"
    # Names that sort differently by byte and by locale, and two that are alike once made job
    # names ("a b" and "a-b"): which one gets "-2" follows byte order.
    local names=(b B a "a b" a-b _x z/1 z/10 z/2 "é")
    local reversed=() i
    for ((i = ${#names[@]} - 1; i >= 0; i--)); do reversed+=("${names[i]}"); done
    checkout_in "$SHM/one" "${names[@]}"
    checkout_in "$SHM/two" "${reversed[@]}"
    [ "$(git -C "$SHM/one" rev-parse HEAD)" = "$(git -C "$SHM/two" rev-parse HEAD)" ]
    [ "$(ls -U "$SHM/one" | tr '\n' ' ')" != "$(ls -U "$SHM/two" | tr '\n' ' ')" ]
    for engine in gitlab github; do
        for copy in one two; do
            run_tfrunner --checkout "$SHM/$copy" --working-dir "$SCRATCH/wd-$copy" --pipeline "$engine" --apply --auto-approve
            assert_status 0
            printf '%s\n' "$out" >"$SCRATCH/$engine-$copy.yml"
        done
        cmp "$SCRATCH/$engine-one.yml" "$SCRATCH/$engine-two.yml"
        for copy in one two; do
            other=$([ "$copy" = one ] && echo two || echo one)
            run_tfrunner --checkout "$SHM/$copy" --working-dir "$SCRATCH/wd-$copy" --pipeline "$engine" --apply --auto-approve --check "$SCRATCH/$engine-$other.yml"
            assert_status 0
        done
    done
    # Byte order: "B" before "_x" before "a", "a b" before "a-b", "B" before "b" (alike
    # without regard to case); the job names' "-2" follow it.
    [ "$(grep -oE '^"[^"]+":$' "$SCRATCH/gitlab-one.yml" | tr -d '":' | tr '\n' ' ')" = "B _x a a-b a-b-2 b-2 z-1 z-10 z-2 _-- " ]
    python3 "$JOBS" gitlab "$SCRATCH/gitlab-one.yml" selects | grep -qxF $'a-b\ta b'
    [ "$(python3 "$JOBS" gitlab "$SCRATCH/gitlab-one.yml" needs | grep '^z/2')" = $'z/2\tz/10' ]
}

@test "60 folders, one reading all the others: no GitLab job needs more than 50, and gitlab-ci-local still runs them in dependency order" {
    command -v gitlab-ci-local >/dev/null || skip "SKIPPED: gitlab-ci-local is not installed"
    local src="$SCRATCH/many" i
    for i in $(seq -w 1 59); do
        mkdir -p "$src/f$i"
        echo 'resource "terraform_data" "x" {}' >"$src/f$i/main.tf"
        echo "f$i" >>"$SCRATCH/all-after"
    done
    mkdir -p "$src/all" && echo 'resource "terraform_data" "x" {}' >"$src/all/main.tf"
    cp "$SCRATCH/all-after" "$src/all/.tfrunner-after"
    remote="$(make_repo "$src" many)"
    git clone -q "$remote" "$SCRATCH/project"
    run_tfrunner --checkout "$SCRATCH/project" --working-dir "$SCRATCH/gen" --pipeline gitlab --apply --auto-approve
    assert_status 0
    printf '%s\n' "$out" >"$SCRATCH/project/.gitlab-ci.yml"
    [ "$(python3 "$JOBS" gitlab "$SCRATCH/project/.gitlab-ci.yml" most-needs)" -le 50 ]
    grep -q '^"all-wait-1-2":$' "$SCRATCH/project/.gitlab-ci.yml"
    needs="$(python3 "$JOBS" gitlab "$SCRATCH/project/.gitlab-ci.yml" needs)"
    [ "$(grep '^all' <<<"$needs")" = "all	$(paste -sd, "$SCRATCH/all-after")" ]

    mkdir -p "$SCRATCH/bin"
    ln -s "$TFRUNNER" "$SCRATCH/bin/tfrunner"
    cat >"$SCRATCH/bin/terraform" <<EOT
#!/usr/bin/env bash
[ "\$1" = apply ] || exec "$FIXTURE_BIN/terraform" "\$@"
echo "start \${PWD##*/}" >>"$SCRATCH/events"
"$FIXTURE_BIN/terraform" "\$@"
echo "end \${PWD##*/}" >>"$SCRATCH/events"
EOT
    chmod +x "$SCRATCH/bin/terraform"
    git -C "$SCRATCH/project" remote set-url origin https://gitlab.example.com/ops/infra.git
    (cd "$SCRATCH/project" && PATH="$SCRATCH/bin:$PATH" gitlab-ci-local --shell-executor-no-image \
        --concurrency 8 >"$SCRATCH/gcl.log" 2>&1) || { tail -50 "$SCRATCH/gcl.log"; false; }
    python3 "$JOBS" order "$SCRATCH/events" <<<"$needs"
    [ "$(grep -c '^end ' "$SCRATCH/events")" = 60 ]
    [ "$(tail -1 "$SCRATCH/events")" = "end all" ]
}

@test "GitHub: 255 folders are 256 jobs, a valid workflow; one more is refused with the limit named" {
    command -v action-validator >/dev/null || skip "SKIPPED: action-validator is not installed"
    local src="$SCRATCH/wide" i
    for i in $(seq -w 1 256); do
        mkdir -p "$src/f$i"
        echo 'resource "terraform_data" "x" {}' >"$src/f$i/main.tf"
    done
    remote="$(make_repo "$src" wide)"
    git clone -q "$remote" "$SCRATCH/project"
    run_tfrunner --checkout "$SCRATCH/project" --working-dir "$SCRATCH/gen" --pipeline github --apply --auto-approve
    assert_status 1
    assert_log_line "ERROR - The workflow would have 257 jobs, more than the 256 GitHub runs in one workflow run: select fewer folders (--select, --select-exact) and generate one workflow for each part, each part after the parts it needs"
    [ -z "$out" ]
    run_tfrunner --checkout "$SCRATCH/project" --working-dir "$SCRATCH/gen" --pipeline github --apply --auto-approve --select 'f0*' --select 'f1*' --select 'f2[0-4]*' --select f250 --select f251 --select f252 --select f253 --select f254 --select f255
    assert_status 0
    printf '%s\n' "$out" >"$SCRATCH/workflow.yml"
    [ "$(python3 "$JOBS" github "$SCRATCH/workflow.yml" needs | wc -l)" = 255 ]
    action-validator "$SCRATCH/workflow.yml"
}

@test "three quick pushes to one folder, the second's run cancelled while it waited: the third's job applies every change" {
    skip_without_terraform
    local src="$SCRATCH/pushes"
    mkdir -p "$src/net"
    printf 'resource "terraform_data" "a" {\n  input = "1"\n}\n' >"$src/net/main.tf"
    remote="$(make_repo "$src" pushes)"
    work="$SCRATCH/work-pushes"
    mkdir -p "$SCRATCH/bin" && ln -s "$TFRUNNER" "$SCRATCH/bin/tfrunner"
    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/gen" --pipeline github --apply --auto-approve
    assert_status 0
    printf '%s\n' "$out" >"$SCRATCH/workflow.yml"
    python3 - "$SCRATCH/workflow.yml" "$SCRATCH/apply.sh" <<'EOT'
import sys, yaml
job = yaml.safe_load(open(sys.argv[1]))["jobs"]["net"]
open(sys.argv[2], "w").write(job["steps"][-1]["run"])
EOT
    # The job as GitHub runs it: on a fresh checkout of the push's commit.
    job_at() {
        rm -rf "$SCRATCH/runner" && git clone -q "$remote" "$SCRATCH/runner" && git -C "$SCRATCH/runner" checkout -q "$1"
        cp -r "$SCRATCH/state/." "$SCRATCH/runner/net/" 2>/dev/null || true
        mkdir -p "$SCRATCH/tmp"
        PATH="$SCRATCH/bin:$PATH" GITHUB_WORKSPACE="$SCRATCH/runner" GITHUB_SHA="$1" RUNNER_TEMP="$SCRATCH/tmp" bash -e "$SCRATCH/apply.sh" 2>>"$SCRATCH/jobs.log"
        mkdir -p "$SCRATCH/state" && cp "$SCRATCH/runner/net/terraform.tfstate" "$SCRATCH/state/"
    }
    job_at "$(git -C "$work" rev-parse HEAD)"
    # Push 2 adds a resource; push 3, right after, changes the first one. The engine cancels
    # push 2's waiting run when push 3's arrives.
    printf 'resource "terraform_data" "b" {\n  input = "2"\n}\n' >>"$work/net/main.tf"
    git -C "$work" commit -qam two && git -C "$work" push -q "$remote" main
    sed -i 's/input = "1"/input = "3"/' "$work/net/main.tf"
    git -C "$work" commit -qam three && git -C "$work" push -q "$remote" main
    job_at "$(git -C "$work" rev-parse HEAD)"
    [ "$(jq -r '[.resources[] | "\(.name)=\(.instances[0].attributes.input.value)"] | sort | join(" ")' "$SCRATCH/state/terraform.tfstate")" = "a=3 b=2" ]
}
