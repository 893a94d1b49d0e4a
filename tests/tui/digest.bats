#!/usr/bin/env bats
# The digest of a reviewed plan-only run on a real terminal at 80x24 and 200x50: every line
# fits the width, and its columns line up on the screen, wide characters in names included.

load ../lib/helpers
load ../lib/tmux_helpers

setup() {
    common_setup
    skip_without_terraform
    tmux_setup
    mkdir -p "$SCRATCH/src/apps/web" "$SCRATCH/src/apps/工具" "$SCRATCH/src/a-folder-with-a-rather-long-name"
    local dir
    for dir in apps/web apps/工具 a-folder-with-a-rather-long-name; do
        printf 'resource "terraform_data" "a_resource_with_a_long_name_to_fill_the_line" { input = "%s" }\n' \
            "$dir" >"$SCRATCH/src/$dir/main.tf"
    done
    REMOTE="$(make_repo "$SCRATCH/src" infra)"
}

teardown() {
    tmux_teardown
    common_teardown
}

# The display columns of a text (wcwidth: a CJK character takes two).
display_columns() { printf '%s' "$1" | LC_ALL=C.UTF-8 wc -L; }

@test "the digest fits 80 and 200 columns and its rows line up with a wide name among them" {
    local size cols rows
    for size in 80x24 200x50; do
        cols="${size%x*}" rows="${size#*x}"
        tmux_teardown || true
        rm -rf "$SCRATCH/ws"
        tmux_run -x "$cols" -y "$rows" env LANG=C.UTF-8 "$TFRUNNER" --repo-url "$REMOTE" \
            --working-dir "$SCRATCH/ws" --select '*' --select 'apps/*' --plan-only --review
        tmux_wait_exit 60
        assert_status 0
        local screen
        screen="$(tmux_screen -S -500 -J)"  # the history too, wrapped lines joined
        local digest
        digest="$(sed -n '/^Change digest: /,/^FOLDER /p' <<<"$screen" | sed '$d')"
        [[ "$digest" == "Change digest: 3 folders with changes, 0 without, 0 failed"* ]] || { echo "$screen" >&2; false; }
        # No line of it was longer than the screen (tmux would have wrapped it).
        local line width changes_at=""
        while IFS= read -r line; do
            width="$(display_columns "$line")"
            [ "$width" -le "$cols" ] || { echo "$size: $width columns: $line" >&2; false; }
            # Each row's counts start in the same column.
            if [[ "$line" =~ ^(\ \ 1\ \ \ \ \ .*)\+1\ ~0 ]]; then
                width="$(display_columns "${BASH_REMATCH[1]}")"
                [ -z "$changes_at" ] || [ "$width" -eq "$changes_at" ] ||
                    { echo "$size: counts at $width, not $changes_at: $line" >&2; echo "$digest" >&2; false; }
                changes_at="$width"
            fi
        done <<<"$digest"
        [ -n "$changes_at" ]
        [ "$(grep -c '^  1     ' <<<"$digest")" -eq 3 ] || { echo "$digest" >&2; false; }
        grep -q '^  1     apps/工具 ' <<<"$digest"
    done
}
