#!/usr/bin/env bats
# --review with apply and destroy where no terminal is needed or allowed: its refusals and
# how its options are reached. The question itself is in tests/tui/review.bats.

load ../lib/helpers

setup() {
    common_setup
    mkdir -p "$SCRATCH/src/app"
    printf 'resource "terraform_data" "one" {\n  input = "planned"\n}\n' >"$SCRATCH/src/app/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src" infra)"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select app)
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
}

teardown() { common_teardown; }

@test "usage errors before any git work: what --review and --approve-digest cannot go with" {
    while IFS='|' read -r options message; do
        # shellcheck disable=SC2086 # the options are split on purpose
        run_tfrunner "${ARGS[@]}" $options
        assert_status 2
        [[ "$err" == *"error: $message"* ]] || { echo "$options: $err" >&2; false; }
        [ ! -e "$SCRATCH/ws" ]
    done <<'TABLE'
--review --confirm --apply|argument --review: not allowed with argument --confirm
--apply --review --auto-approve|argument --review: not allowed with argument --auto-approve
--rev --au --apply|argument --review: not allowed with argument --auto-approve
--approve-digest sha256:00 --confirm --apply|argument --approve-digest: not allowed with argument --confirm
--appr=sha256:00 --apply --auto-approve|argument --approve-digest: not allowed with argument --auto-approve
--approve-digest sha256:00 --plan-only|argument --approve-digest: only allowed with --apply or --destroy
--approve-digest sha256:00|argument --approve-digest: only allowed with --apply or --destroy
--review --pipeline gitlab --apply|argument --review: not allowed with argument --pipeline
--markdown digest.md --confirm|argument --markdown: not allowed with argument --confirm
--gitlab-report plan.json --apply --auto-approve|argument --gitlab-report: not allowed with argument --auto-approve
TABLE
}

@test "--review with apply or destroy needs a terminal; --review with --jobs is allowed" {
    for action in --apply --destroy ""; do
        # shellcheck disable=SC2086 # an empty action is no argument
        run_tfrunner "${ARGS[@]}" --review --jobs 4 $action
        assert_status 2
        [ "$err" = "ERROR - --review needs a terminal on standard input to ask before applying" ] ||
            { echo "$action: $err" >&2; false; }
        [ ! -e "$SCRATCH/ws" ]
    done
}

@test "older prefixes keep naming older options: --ap is --apply, --re is --repo-url" {
    # --ap with --approve-digest's value would be a positional argument if --ap named it.
    run_tfrunner "${ARGS[@]}" --ap --au --review
    assert_status 2
    [[ "$err" == *"error: argument --review: not allowed with argument --auto-approve"* ]] || { echo "$err" >&2; false; }
    run_tfrunner --re "$REMOTE" --working-dir "$SCRATCH/ws" --select app --ap --rev
    assert_status 2
    [ "$err" = "ERROR - --review needs a terminal on standard input to ask before applying" ] || { echo "$err" >&2; false; }
}

# two_folders: folders a and b, each creating one terraform_data; REMOTE, CLONE and ARGS.
two_folders() {
    mkdir -p "$SCRATCH/two/a" "$SCRATCH/two/b"
    printf 'resource "terraform_data" "a" {\n  input = "a1"\n}\n' >"$SCRATCH/two/a/main.tf"
    printf 'resource "terraform_data" "b" {\n  input = "b1"\n}\n' >"$SCRATCH/two/b/main.tf"
    REMOTE="$(make_repo "$SCRATCH/two" two)"
    CLONE="$SCRATCH/ws/two"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select a --select b)
}

# review_digest: a plan-only review; DIGEST is its last line's digest.
review_digest() {
    run_tfrunner "${ARGS[@]}" --plan-only --review --json-report "$SCRATCH/review.json" "$@"
    assert_status 0
    [[ "$(tail -1 <<<"$out")" =~ ^Digest:\ (sha256:[0-9a-f]{64})$ ]] || { echo "$out" >&2; false; }
    [ "$(grep -c "^Change digest: " <<<"$out")" -eq 1 ] || { echo "$out" >&2; false; }
    DIGEST="${BASH_REMATCH[1]}"
    [ "$(jq -r .review_digest "$SCRATCH/review.json")" = "$DIGEST" ]
}

input_of() {
    [ -f "$CLONE/$1/terraform.tfstate" ] || return 0
    jq -r '.resources[0].instances[0].attributes.input.value' "$CLONE/$1/terraform.tfstate"
}

@test "--approve-digest applies without a question when nothing moved, by digest or by the review's report" {
    skip_without_terraform
    two_folders
    export TFRUNNER_DIGEST_KEY=ci-secret
    review_digest
    [ -z "$(input_of a)" ]
    [ -z "$(find "$SCRATCH/ws" -name '*.tfplan')" ]
    run_tfrunner "${ARGS[@]}" --apply --approve-digest "$DIGEST"
    assert_status 0
    assert_log_line "INFO - The plans are the approved ones ($DIGEST): applying them"
    [ "$(input_of a)" = a1 ] && [ "$(input_of b)" = b1 ]
    # The digest once, before the applies, as the question's screen would show it.
    [ "$(grep -c "^Change digest: " <<<"$out")" -eq 1 ] || { echo "$out" >&2; false; }
    grep -qx "Digest: $DIGEST" <<<"$out"

    # The report of a review works as its digest does; now nothing changes, in both.
    review_digest
    run_tfrunner "${ARGS[@]}" --destroy --approve-digest "$SCRATCH/review.json"
    assert_status 1
    assert_log_line "ERROR - The review was of plan_only in workspace default; this run is destroy in workspace default"
    [ "$(input_of a)" = a1 ]
    run_tfrunner "${ARGS[@]}" --apply --review --approve-digest "$SCRATCH/review.json"
    assert_status 0
    assert_log_line "INFO - No changes in any folder: nothing to apply"
}

@test "--approve-digest refuses a plan that moved: exit 1, nothing applied, the folders named" {
    skip_without_terraform
    two_folders
    export TFRUNNER_DIGEST_KEY=ci-secret
    review_digest
    commit_to_repo two b/main.tf 'resource "terraform_data" "b" {
  input = "b2-unreviewed"
}'
    while IFS='|' read -r approval named; do
        [ "$approval" = report ] && approval="$SCRATCH/review.json" || approval="$DIGEST"
        run_tfrunner "${ARGS[@]}" --apply --approve-digest "$approval" --json-report "$SCRATCH/refused.json"
        assert_status 1
        [[ "$err" == *"ERROR - The plans are not the approved ones, so nothing was applied: approved $DIGEST, planned now sha256:"* ]] ||
            { echo "$err" >&2; false; }
        assert_log_line "$named"
        refute_log_line "INFO - Running terraform apply..."
        [ -z "$(input_of a)" ] && [ -z "$(input_of b)" ]
        [ "$(jq -c '[.folders[] | .result]' "$SCRATCH/refused.json")" = '["not_run","not_run"]' ]
    done <<'TABLE'
report|ERROR - Changed since the review: b
digest|ERROR - Folders with changes now: a, b
TABLE
    # A report approves folder by folder, as a pipeline's job for one folder asks: a is as
    # reviewed, b is not.
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select a --apply --approve-digest "$SCRATCH/review.json"
    assert_status 0
    assert_log_line "INFO - Each folder's plan is the approved one (the review's report): applying them"
    [ "$(input_of a)" = a1 ] && [ -z "$(input_of b)" ]
    run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select b --apply --approve-digest "$SCRATCH/review.json"
    assert_status 1
    assert_log_line "ERROR - Changed since the review: b"
    [ -z "$(input_of b)" ]
    # Without a shared key, each run keys its own fingerprints: they never match.
    unset TFRUNNER_DIGEST_KEY
    review_digest
    run_tfrunner "${ARGS[@]}" --apply --approve-digest "$DIGEST"
    assert_status 1
}

@test "a plan that differs on every run can never be approved, and the refusal says where" {
    skip_without_terraform
    mkdir -p "$SCRATCH/stamp/when"
    printf 'resource "terraform_data" "stamp" {\n  input = plantimestamp()\n}\n' >"$SCRATCH/stamp/when/main.tf"
    REMOTE="$(make_repo "$SCRATCH/stamp" stamp)"
    CLONE="$SCRATCH/ws/stamp"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select when)
    export TFRUNNER_DIGEST_KEY=ci-secret
    review_digest
    # plantimestamp() counts whole seconds: the next plan comes in a later one.
    local planned_in
    planned_in="$(date -r "$SCRATCH/review.json" +%s)"
    while [ "$(date +%s)" -le "$planned_in" ]; do sleep 0.05; done
    run_tfrunner "${ARGS[@]}" --apply --approve-digest "$SCRATCH/review.json"
    assert_status 1
    assert_log_line "ERROR - Changed since the review: when"
    assert_log_line "WARNING - when calls plantimestamp() in terraform_data.stamp: its plan differs on every run, so it never equals an approved one"
    [ -z "$(input_of when)" ]
}

@test "--approve-digest given something that is no digest nor report: status 1 before any plan" {
    two_folders
    while IFS='|' read -r given message; do
        run_tfrunner "${ARGS[@]}" --apply --approve-digest "$given"
        assert_status 1
        assert_log_line "ERROR - Cannot use --approve-digest: $message"
        refute_log_line "INFO - Running terraform plan..."
    done <<TABLE
sha256:123|'sha256:123' is not a digest: sha256: and 64 hex digits
$SCRATCH/missing.json|'$SCRATCH/missing.json' is neither a digest (sha256:...) nor a readable JSON report
TABLE
}
