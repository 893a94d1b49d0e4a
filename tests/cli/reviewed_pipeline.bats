#!/usr/bin/env bats
# --pipeline gitlab --pipeline-review under gitlab-ci-local (shell executor), whose jobs run
# this tfrunner with the real terraform: the plan job's digest and GitLab report are what the
# apply jobs apply, and an apply job refuses a folder whose change set moved after the review.

load ../lib/helpers

setup() {
    common_setup
    command -v gitlab-ci-local >/dev/null || skip "SKIPPED: gitlab-ci-local is not installed"
    skip_without_terraform
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    mkdir -p "$SCRATCH/src/net" "$SCRATCH/src/app"
    printf 'resource "terraform_data" "x" {\n  input = "net-v1"\n}\n' >"$SCRATCH/src/net/main.tf"
    printf 'resource "terraform_data" "x" {\n  input = "app-v1"\n}\n' >"$SCRATCH/src/app/main.tf"
    printf 'net\n' >"$SCRATCH/src/app/.tfrunner-after"
    REMOTE="$(make_repo "$SCRATCH/src" infra)"
    git clone -q "$REMOTE" "$SCRATCH/project"
    run_tfrunner --checkout "$SCRATCH/project" --working-dir "$SCRATCH/gen" --pipeline gitlab \
        --apply --pipeline-review --jobs 2
    assert_status 0
    printf '%s\n' "$out" >"$SCRATCH/project/.gitlab-ci.yml"
    git -C "$SCRATCH/project" remote set-url origin https://gitlab.example.com/ops/infra.git
    mkdir -p "$SCRATCH/bin"
    ln -s "$TFRUNNER" "$SCRATCH/bin/tfrunner"
}

teardown() { common_teardown; }

input_of() {
    [ -f "$SCRATCH/project/$1/terraform.tfstate" ] || { echo -; return; }
    jq -r '.resources[0].instances[0].attributes.input.value' "$SCRATCH/project/$1/terraform.tfstate"
}

# pipeline: runs the whole pipeline, the manual approval included, with a shared key.
pipeline() {
    (cd "$SCRATCH/project" && PATH="$SCRATCH/bin:$PATH" gitlab-ci-local --shell-executor-no-image \
        --manual review-approval --variable TFRUNNER_DIGEST_KEY=ci-secret >"$SCRATCH/gcl.log" 2>&1)
}

@test "the plan job's digest and GitLab report are what the apply jobs apply, each after the approval" {
    grep -qF '"review-approval":' "$SCRATCH/project/.gitlab-ci.yml"
    pipeline || { cat "$SCRATCH/gcl.log"; false; }
    [ "$(input_of net)" = net-v1 ] && [ "$(input_of app)" = app-v1 ]
    [ "$(jq -c . "$SCRATCH/project/tfplan.json")" = '{"create":2,"update":0,"delete":0}' ]
    [ "$(jq -r '[.folders[] | .plan.counts.create] | add' "$SCRATCH/project/review.json")" = 2 ]
    grep -qF net "$SCRATCH/project/digest.md"
    [ "$(grep -c "Each folder's plan is the approved one (the review's report): applying them" "$SCRATCH/gcl.log")" = 2 ]
    # The approval came after the plan and before either apply.
    plan_line="$(grep -n 'Digest: sha256:' "$SCRATCH/gcl.log" | head -1 | cut -d: -f1)"
    approval_line="$(grep -n "approved" "$SCRATCH/gcl.log" | head -1 | cut -d: -f1)"
    apply_line="$(grep -n 'Running terraform apply' "$SCRATCH/gcl.log" | head -1 | cut -d: -f1)"
    [ "$plan_line" -lt "$approval_line" ] && [ "$approval_line" -lt "$apply_line" ] || { cat "$SCRATCH/gcl.log"; false; }
}

@test "an apply job refuses a folder whose change set moved after the review, naming it; the others apply" {
    # Another writer creates app's resource once net's apply begins, after the review.
    cat >"$SCRATCH/bin/terraform" <<EOT
#!/usr/bin/env bash
if [ "\$1" = apply ] && [ "\${PWD##*/}" = net ] && mkdir "$SCRATCH/written" 2>/dev/null; then
    (cd "$SCRATCH/project/app" && "$(command -v terraform)" init -input=false >/dev/null &&
        "$(command -v terraform)" apply -auto-approve >/dev/null)
fi
exec "$(command -v terraform)" "\$@"
EOT
    chmod +x "$SCRATCH/bin/terraform"
    ! pipeline
    [ -d "$SCRATCH/written" ]
    [ "$(input_of net)" = net-v1 ]
    grep -qF "ERROR - Changed since the review: app" "$SCRATCH/gcl.log" || { cat "$SCRATCH/gcl.log"; false; }
    [ "$(grep -c 'Running terraform apply' "$SCRATCH/gcl.log")" = 1 ]
}

@test "--pipeline github --pipeline-review: the validator passes; one plan job, one approval in its environment, every folder job after it applies only as reviewed" {
    command -v action-validator >/dev/null || skip "SKIPPED: action-validator is not installed"
    run_tfrunner --checkout "$SCRATCH/project" --working-dir "$SCRATCH/gen" --pipeline github \
        --apply --pipeline-review --jobs 2
    assert_status 0
    printf '%s\n' "$out" >"$SCRATCH/workflow.yml"
    action-validator "$SCRATCH/workflow.yml"
    python3 - "$SCRATCH/workflow.yml" <<'PY'
import shlex, sys, yaml
jobs = yaml.safe_load(open(sys.argv[1]))["jobs"]
plan = " ".join(step.get("run", "") for step in jobs["review-plan"]["steps"])
assert "--plan-only" in plan and "--review" in plan and "--jobs 2" in plan, plan
assert "$GITHUB_STEP_SUMMARY" in plan, plan
approval = jobs["review-approval"]
assert approval["needs"] == ["review-plan"] and approval["environment"] == "tfrunner-apply", approval
assert "github.event_name != 'pull_request'" in approval["if"], approval
for name in ("net", "app"):
    job = jobs[name]
    assert "review-approval" in job["needs"], job
    assert any(step.get("uses", "").startswith("actions/download-artifact") for step in job["steps"])
    words = shlex.split(job["steps"][-1]["run"])
    assert words[words.index("--select-exact") + 1] == name, words
    assert words[words.index("--approve-digest") + 1] == "review.json", words
    assert "--auto-approve" not in words, words
    assert job["env"]["TFRUNNER_DIGEST_KEY"] == "${{ secrets.TFRUNNER_DIGEST_KEY }}", job
assert jobs["app"]["needs"] == ["review-approval", "net"], jobs["app"]
PY
    # The check regenerates the same workflow, --jobs included.
    run_tfrunner --checkout "$SCRATCH/project" --working-dir "$SCRATCH/gen" --pipeline github \
        --apply --pipeline-review --jobs 2 --check "$SCRATCH/workflow.yml"
    assert_status 0
}
