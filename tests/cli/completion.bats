#!/usr/bin/env bats
# The bash completion, sourced into a fresh bash and asked the way bash asks: COMP_WORDS and
# COMP_CWORD set, the completion function called, COMPREPLY read back.

load ../lib/helpers

setup() {
    common_setup
    mkdir -p "$SCRATCH/ws/dir one" "$SCRATCH/ws/plans/sub"
    touch "$SCRATCH/ws/prod.tfvars" "$SCRATCH/ws/notes.txt" "$SCRATCH/ws/dir one/inner.tfvars"
    cd "$SCRATCH/ws"
}
teardown() { common_teardown; }

# offered WORD...: what the completion offers for the last of the words after "tfrunner",
# sorted, one per line.
offered() {
    bash --norc --noprofile -c '
        source "$1/completions/tfrunner.bash"
        shift
        COMP_WORDS=(tfrunner "$@")
        COMP_CWORD=$#
        _tfrunner
        ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' \
        _ "$TFRUNNER_SOURCE_DIR" "$@"
}

# expect_offered "A;B;..." WORD...: the completion offers exactly A, B, ... ("" for nothing).
expect_offered() {
    local expected actual
    expected="$(tr ';' '\n' <<<"$1" | LC_ALL=C sort)"
    shift
    actual="$(offered "$@")"
    if [ "$actual" != "$expected" ]; then
        echo "completing: tfrunner $*" >&2
        diff <(echo "$expected") <(echo "$actual") >&2
        return 1
    fi
}

@test "an empty word offers exactly the options that --help lists" {
    from_help="$("$TFRUNNER" --help | sed -n '/^options:/,$p' |
        grep -oE -- '(^  |, )--?[A-Za-z][a-z-]*' | sed -E 's/^(  |, )//' | LC_ALL=C sort)"
    [ "$(wc -l <<<"$from_help")" -ge 14 ]
    [ "$(offered '')" = "$from_help" ] || { diff <(echo "$from_help") <(offered ''); false; }
    [ "$(offered --apply '')" = "$from_help" ]
}

@test "option prefixes complete to the options they start" {
    expect_offered "--apply;--approve-digest;--auto-approve" --a
    expect_offered "--changed;--changed-since;--check;--checkout;--cleanup;--commit;--confirm;--create-env;--create-workspace" --c
    expect_offered "--commit;--confirm" --co
    expect_offered "--select;--select-exact;--show-folders;--spool-dir" --s
    expect_offered "--working-dir" --wo
    expect_offered "--destroy;--detailed-exitcode" --plan-only --de
    expect_offered "" --nothing-like-this
}

@test "values: files after --vars-file, directories after --working-dir, nothing to guess elsewhere" {
    # Each row: what is offered; the words typed (bash splits --opt=value at "=").
    expect_offered "dir one;notes.txt;plans;prod.tfvars" --vars-file ''
    expect_offered "plans;prod.tfvars" --vars-file p
    expect_offered "plans;prod.tfvars" --vars-file = p
    expect_offered "--vars-file=plans;--vars-file=prod.tfvars" --vars-file=p
    expect_offered "plans;prod.tfvars" --vars p
    expect_offered "dir one/inner.tfvars" --vars-file "dir one/"
    expect_offered "dir one;plans" --working-dir ''
    expect_offered "plans" --working-dir = p
    expect_offered "plans/sub" --work plans/
    expect_offered "--working-dir=plans" --working-dir=p
    expect_offered "" --branch ''
    expect_offered "" --repo-url ''
    expect_offered "" --folder-indexes ''
    expect_offered "" --branch = m
    expect_offered "github;gitlab" --pipeline ""
    expect_offered "--pipeline=github" --pipeline=gith
    expect_offered "plans;prod.tfvars" --check p
    # --check keeps its prefix: "--che" still completes a file, --checkout a directory.
    expect_offered "plans;prod.tfvars" --che p
    expect_offered "github;gitlab" --pi ''
    expect_offered "plans" --checkout p
    expect_offered "" --commit ''
    # --gitlab could be --gitlab-image or --gitlab-report, which tfrunner refuses: no value.
    expect_offered "" --gitlab p
    expect_offered "plans;prod.tfvars" --gitlab-r p
    # --wait-lock takes its value only after "=": the next word is an option again.
    expect_offered "--review" --wait-lock --rev
    expect_offered "" --wait-lock = 6
}

@test "sourcing the file registers the function for the tfrunner command" {
    run bash --norc --noprofile -c 'source "$1/completions/tfrunner.bash"; complete -p tfrunner' _ "$TFRUNNER_SOURCE_DIR"
    [ "$status" -eq 0 ]
    [ "$output" = "complete -F _tfrunner tfrunner" ]
}

@test "--select offers the folder names of the existing clone under the configured working directory" {
    clone="$SCRATCH/wd/infra"
    mkdir -p "$clone/.git" "$clone/apps/web/eu" "$clone/apps/api/templates" "$clone/network" "$SCRATCH/wd/other"
    touch "$clone/top.tf" "$clone/apps/web/main.tf" "$clone/apps/web/x.tfvars" "$clone/apps/web/eu/main.tf" \
        "$clone/apps/api/vars.tfvars" "$clone/apps/api/templates/t.sh" "$clone/network/main.tf.bak" \
        "$SCRATCH/wd/other/main.tf"
    mkdir "$clone/odd name" && touch "$clone/odd name/main.tf"
    expect_offered "apps/api;apps/web;apps/web/eu;odd\\ name" --working-dir "$SCRATCH/wd" --select ''
    expect_offered "apps/web;apps/web/eu" --work "$SCRATCH/wd" --select apps/w
    expect_offered "--select=apps/api" --working-dir="$SCRATCH/wd" --select=apps/a
    expect_offered "apps/api" --repo-url https://git.example.com/infra.git --working-dir "$SCRATCH/wd" --sel apps/a
    expect_offered "" --repo-url https://git.example.com/elsewhere.git --working-dir "$SCRATCH/wd" --select ''
    WORKING_DIR="$SCRATCH/wd" expect_offered "apps/api" --select apps/a
    printf 'export WORKING_DIR="%s"\n' "$SCRATCH/wd" >.env
    expect_offered "apps/api" --select apps/a
    WORKING_DIR=/nowhere expect_offered "" --select apps/a  # as tfrunner: the environment wins
    expect_offered "" --working-dir "$SCRATCH/nowhere" --select ''
    expect_offered "" --changed-since ''
}

@test "--select offers each name escaped for fnmatch and the shell, so the word selects that folder alone" {
    clone="$SCRATCH/wd/infra"
    mkdir -p "$clone/.git" "$clone/env[1]" "$clone/env1" "$clone/a*b?"
    touch "$clone/env[1]/main.tf" "$clone/env1/main.tf" "$clone/a*b?/main.tf"
    expect_offered 'a\\\*b\\\?;env1;env\\\[1\\\]' --working-dir "$SCRATCH/wd" --select ''
    expect_offered 'env\\\[1\\\]' --working-dir "$SCRATCH/wd" --select 'env['
    expect_offered 'env\\\[1\\\]' --working-dir "$SCRATCH/wd" --select 'env\\\['
}

@test "the completion finds the clone as tfrunner does: the environment over .env, comments stripped, no ~ expanded" {
    mkdir -p "$SCRATCH/src/net"
    printf 'locals {}\n' >"$SCRATCH/src/net/main.tf"
    remote="$(make_repo "$SCRATCH/src" infra)"
    printf 'REPO_URL=%s\nWORKING_DIR=%s # the team clone\n' "$remote" "$SCRATCH/from-env-file" >.env
    # tfrunner itself clones where the exported variable says.
    WORKING_DIR="$SCRATCH/exported" run_tfrunner --show-folders
    assert_status 0
    [ "$(cut -f2 <<<"$out")" = net ]
    [ -d "$SCRATCH/exported/infra/.git" ]
    mkdir -p "$SCRATCH/from-env-file/infra/.git" "$SCRATCH/from-env-file/infra/decoy"
    touch "$SCRATCH/from-env-file/infra/decoy/main.tf"
    WORKING_DIR="$SCRATCH/exported" expect_offered "net" --select ''
    expect_offered "decoy" --select ''  # .env's value, without its comment

    printf 'REPO_URL=%s\nWORKING_DIR=~/wd\n' "$remote" >.env
    mkdir -p "$HOME/wd/infra/.git" "$HOME/wd/infra/home" "./~/wd/infra/.git" "./~/wd/infra/literal"
    touch "$HOME/wd/infra/home/main.tf" "./~/wd/infra/literal/main.tf"
    expect_offered "literal" --select ''
}
