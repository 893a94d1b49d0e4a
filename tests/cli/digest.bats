#!/usr/bin/env bats
# --plan-only --review with the real terraform: the digest of every folder's plan, the JSON
# report's plan fields, the Markdown and the GitLab report, each checked against what
# terraform show -json says of the same plans, computed here with jq.

load ../lib/helpers

setup() {
    common_setup
    skip_without_terraform
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    SRC="$SCRATCH/work-infra"
    mkdir -p "$SCRATCH/src"
    write_first_version "$SCRATCH/src"
    REMOTE="$(make_repo "$SCRATCH/src" infra)"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws" --select '*' --select 'apps/*')
    CLONE="$SCRATCH/ws/infra"
}

teardown() { common_teardown; }

# changer: updates, replaces (triggers_replace), deletes (removed from the configuration),
# moves (a moved block) and changes outputs; apps/web and apps/api: identical change sets;
# apps/db and apps/cache: the same shape with other values; quiet: no changes; secret: a
# sensitive value that changes; broken: a plan that fails, last (it needs every other).
write_first_version() {
    local dir="$1" f
    mkdir -p "$dir"/{changer,quiet,broken,secret} "$dir"/apps/{web,api,db,cache}
    cat >"$dir/changer/main.tf" <<'TF'
resource "terraform_data" "keep" { input = "a" }
resource "terraform_data" "upd" { input = "v1" }
resource "terraform_data" "rep" { triggers_replace = "t1" }
resource "terraform_data" "gone" { input = "x" }
resource "terraform_data" "old" { input = "m" }
output "o" { value = terraform_data.upd.output }
TF
    for f in web api db cache; do
        echo 'resource "terraform_data" "base" { input = "b" }' >"$dir/apps/$f/main.tf"
    done
    echo 'resource "terraform_data" "q" { input = "q" }' >"$dir/quiet/main.tf"
    echo 'resource "terraform_data" "b" { input = "b" }' >"$dir/broken/main.tf"
    printf 'changer\nquiet\nsecret\napps/web\napps/api\napps/db\napps/cache\n' >"$dir/broken/.tfrunner-after"
    cat >"$dir/secret/main.tf" <<'TF'
variable "password" {
  type      = string
  sensitive = true
  default   = "first-secret-value"
}
resource "terraform_data" "s" { input = var.password }
TF
}

commit_second_version() {
    cat >"$SRC/changer/main.tf" <<'TF'
resource "terraform_data" "keep" { input = "a" }
resource "terraform_data" "upd" { input = "v2" }
resource "terraform_data" "rep" { triggers_replace = "t2" }
resource "terraform_data" "new" { input = "m" }
moved {
  from = terraform_data.old
  to   = terraform_data.new
}
output "o" { value = terraform_data.upd.output }
output "n" { value = "new" }
TF
    local f
    for f in web api; do
        printf 'resource "terraform_data" "base" { input = "b" }\nresource "terraform_data" "a" { input = "same" }\n' >"$SRC/apps/$f/main.tf"
    done
    for f in db cache; do
        printf 'resource "terraform_data" "base" { input = "b" }\nresource "terraform_data" "a" { input = "%s" }\n' "$f" >"$SRC/apps/$f/main.tf"
    done
    echo 'resource "terraform_data" "b" { input = var.nope }' >"$SRC/broken/main.tf"
    sed -i 's/first-secret-value/second-secret-value/' "$SRC/secret/main.tf"
    git -C "$SRC" add -A
    git -C "$SRC" commit -q -m "second version"
    git -C "$SRC" push -q "$REMOTE" main
}

# What terraform show -json says of FOLDER's plan now, as the digest counts it.
terraform_counts() {
    local dir="$CLONE/$1"
    (cd "$dir" && terraform plan -input=false -no-color -out="$SCRATCH/check.tfplan" >/dev/null &&
        terraform show -json "$SCRATCH/check.tfplan") 2>/dev/null | jq -c '
        [.resource_changes[]? | select(.mode == "managed")] as $r |
        {create: [$r[] | select(.change.actions == ["create"])] | length,
         update: [$r[] | select(.change.actions == ["update"])] | length,
         delete: [$r[] | select(.change.actions == ["delete"])] | length,
         replace: [$r[] | select(.change.actions == ["delete","create"] or .change.actions == ["create","delete"])] | length,
         move: [$r[] | select(.previous_address != null and .previous_address != .address)] | length,
         outputs: [.output_changes // {} | to_entries[] | select(.value.actions != ["no-op"])] | length}'
}

@test "the digest, the report, the Markdown and the GitLab report say what terraform show -json says" {
    run_tfrunner "${ARGS[@]}" --apply --auto-approve --jobs 4
    assert_status 0
    commit_second_version

    run_tfrunner "${ARGS[@]}" --plan-only --review --jobs 3 --json-report "$SCRATCH/report.json" \
        --markdown "$SCRATCH/digest.md" --gitlab-report "$SCRATCH/gitlab.json"
    assert_status 1  # broken's plan failed
    assert_log_line "ERROR - Terraform flow failed"

    # Each folder's counts in the report are terraform show -json's.
    local folder expected actual create=0 update=0 delete=0
    for folder in changer quiet secret apps/web apps/api apps/db apps/cache; do
        expected="$(terraform_counts "$folder")"
        actual="$(jq -c --arg f "$folder" '.folders[] | select(.name == $f) | .plan.counts |
            {create, update, delete, replace, move, outputs}' "$SCRATCH/report.json")"
        [ "$actual" = "$expected" ] || { echo "$folder: $actual, terraform: $expected" >&2; false; }
        create=$((create + $(jq '.create + .replace' <<<"$expected")))
        update=$((update + $(jq '.update' <<<"$expected")))
        delete=$((delete + $(jq '.delete + .replace' <<<"$expected")))
    done
    [ "$(cat "$SCRATCH/gitlab.json")" = "{\"create\":$create,\"update\":$update,\"delete\":$delete}" ]

    # Identical change sets share a fingerprint; the same shape with other values does not.
    fingerprint() { jq -r --arg f "$1" '.folders[] | select(.name == $f) | .plan.'"${2:-fingerprint}" "$SCRATCH/report.json"; }
    [ "$(fingerprint apps/web)" = "$(fingerprint apps/api)" ]
    [ "$(fingerprint apps/db)" != "$(fingerprint apps/cache)" ]
    [ "$(fingerprint apps/db shape)" = "$(fingerprint apps/cache shape)" ]
    [ "$(jq -r '.digest.fingerprint_key' "$SCRATCH/report.json")" = run ]
    [ "$(jq -c '[.digest.groups[] | {kind, n: (.folders | length)}]' "$SCRATCH/report.json")" = \
        '[{"kind":"identical","n":2},{"kind":"same_shape","n":4}]' ]
    [ "$(jq -c '.folders[] | select(.name == "changer") | .plan.removals | map([.address, .action, .reason_text])' \
        "$SCRATCH/report.json")" = \
        '[["terraform_data.gone","delete","no longer in the configuration"],["terraform_data.rep","replace","cannot be updated in place: `triggers_replace`"]]' ]

    # The screen: what is destroyed first, then the rows in dependency order, then the rest.
    local digest
    digest="$(sed -n '/^Change digest: /,/^FOLDER /p' <<<"$out")"
    [[ "$digest" == "Change digest: 6 folders with changes, 1 without, 1 failed"* ]] || { echo "$digest" >&2; false; }
    grep -qx '  4 to create, 2 to update, 1 to delete, 1 to replace, 0 to read' <<<"$digest" ||
        { echo "$digest" >&2; false; }
    grep -qx '  -   changer  terraform_data.gone: no longer in the configuration' <<<"$digest"
    # A line longer than the screen is broken at a blank, not cut.
    grep -qx '  -/+ changer  terraform_data.rep: cannot be updated in place:' <<<"$digest"
    grep -qx '        `triggers_replace`' <<<"$digest"
    grep -qE '^  1     apps/\{(web,api|api,web)\} x2 identical +\+1 ~0 -0 -/\+0  \[shape 1\]$' <<<"$digest" ||
        { echo "$digest" >&2; false; }
    [ "$(grep -c '\[shape 1\]' <<<"$digest")" -eq 3 ]
    grep -qE '^  1     changer +\+0 ~1 -1 -/\+1 move 1  outputs: n,o$' <<<"$digest"
    grep -qx 'Without changes (1): quiet' <<<"$digest"
    grep -qx '  broken: Error: Reference to undeclared input variable' <<<"$digest"

    grep -qF '| changer | terraform\_data.gone | delete | no longer in the configuration |' "$SCRATCH/digest.md"
    grep -qE '^<details><summary>apps/\{(web,api|api,web)\} x2 identical: \+1 \\~0 -0 -/\+0</summary>$' "$SCRATCH/digest.md"
    grep -qF -- '- broken: Error: Reference to undeclared input variable' "$SCRATCH/digest.md"

    # Values never appear: not the secret, not even the plain ones.
    ! grep -rq -e 'second-secret-value' -e 'first-secret-value' "$SCRATCH/report.json" "$SCRATCH/digest.md" \
        "$SCRATCH/gitlab.json" <<<"$out$err"
    ! grep -q 'second-secret-value' <<<"$out$err"
    ! grep -q '"same"' "$SCRATCH/digest.md" "$SCRATCH/report.json"
}

@test "--detailed-exitcode with --review agrees with Terraform's own: a plan that only moves is a change" {
    mkdir -p "$SCRATCH/moves/app"
    echo 'resource "terraform_data" "old" { input = "m" }' >"$SCRATCH/moves/app/main.tf"
    REMOTE="$(make_repo "$SCRATCH/moves" moves)"
    local args=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws2" --folder-indexes 0)
    run_tfrunner "${args[@]}" --apply --auto-approve
    assert_status 0
    run_tfrunner "${args[@]}" --plan-only --review --detailed-exitcode
    assert_status 0
    printf 'resource "terraform_data" "new" { input = "m" }\nmoved {\n  from = terraform_data.old\n  to   = terraform_data.new\n}\n' \
        >"$SCRATCH/work-moves/app/main.tf"
    git -C "$SCRATCH/work-moves" commit -q -am "move"
    git -C "$SCRATCH/work-moves" push -q "$REMOTE" main
    run_tfrunner "${args[@]}" --plan-only --review --detailed-exitcode
    local ours=$status
    set +e
    (cd "$SCRATCH/ws2/moves/app" && terraform plan -input=false -detailed-exitcode >/dev/null)
    local theirs=$?
    set -e
    [ "$theirs" -eq 2 ] && [ "$ours" -eq 2 ] || { echo "tfrunner $ours, terraform $theirs" >&2; false; }
    grep -qE '^  1     app +\+0 ~0 -0 -/\+0 move 1$' <<<"$out" || { echo "$out" >&2; false; }
}

@test "a plan whose JSON is cut short fails that folder's plan, in words, and stops nothing else" {
    # terraform itself, but its show -json stops half way.
    mkdir -p "$SCRATCH/wrap"
    cat >"$SCRATCH/wrap/terraform" <<WRAPPER
#!/bin/sh
if [ "\$1" = show ]; then printf '{"format_version":"1.2","resource_changes":[{"address":'; exit 0; fi
exec "$(command -v terraform)" "\$@"
WRAPPER
    chmod +x "$SCRATCH/wrap/terraform"
    RUN_PATH="$SCRATCH/wrap:$PATH" run_tfrunner --repo-url "$REMOTE" --working-dir "$SCRATCH/ws" \
        --select quiet --plan-only --review \
        --json-report "$SCRATCH/report.json"
    assert_status 1
    assert_log_line "ERROR - plan of quiet could not be read: the JSON is cut short after 55 bytes"
    [[ "$out" == *"Change digest: 0 folders with changes, 0 without, 1 failed"* ]] || { echo "$out" >&2; false; }
    [[ "$out" == *"  quiet: plan of quiet could not be read: the JSON is cut short after 55 bytes"* ]]
    [ "$(jq -r '.folders[] | select(.name == "quiet") | [.result, .failed_step] | join(" ")' "$SCRATCH/report.json")" = "failed plan" ]
    [ -z "$(ls -A "$SCRATCH/ws/.tfrunner-plans" 2>/dev/null)" ]  # no plan file left
}
