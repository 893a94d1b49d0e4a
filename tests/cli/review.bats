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
