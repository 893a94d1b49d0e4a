#!/usr/bin/env bats
# `cmake --install` of the build tree these tests run in, into a temporary prefix.

load ../lib/helpers

setup_file() {
    : "${TFRUNNER_BUILD_DIR:?set TFRUNNER_BUILD_DIR to the build tree}"
    export PREFIX="$BATS_FILE_TMPDIR/prefix"
    "${CMAKE_COMMAND:-cmake}" --install "$TFRUNNER_BUILD_DIR" --prefix "$PREFIX" \
        >"$BATS_FILE_TMPDIR/install.log" 2>&1 || { cat "$BATS_FILE_TMPDIR/install.log" >&2; return 1; }
}

setup() { common_setup; }
teardown() { common_teardown; }

@test "the installed program runs from the prefix alone and prints the help" {
    [ -x "$PREFIX/bin/tfrunner" ]
    # Nothing of the build tree may be needed: no run path into it, no environment.
    run_path="$(readelf -d "$PREFIX/bin/tfrunner" | grep -E 'R(UN)?PATH' || true)"
    [[ "$run_path" != *"$TFRUNNER_BUILD_DIR"* ]]
    run env -i PATH=/usr/bin:/bin "$PREFIX/bin/tfrunner" --help
    [ "$status" -eq 0 ]
    [ "$output" = "$("$TFRUNNER" --help)" ]
    [[ "$output" == "usage: tfrunner [-h]"* ]]
}

@test "the manual page is where man looks for section 1, and renders" {
    [ -f "$PREFIX/share/man/man1/tfrunner.1.gz" ]
    cmp <(gzip -dc "$PREFIX/share/man/man1/tfrunner.1.gz") "$TFRUNNER_SOURCE_DIR/docs/man/tfrunner.1"
    command -v man >/dev/null || skip "SKIPPED: man is not installed"
    [ "$(MANPATH="$PREFIX/share/man" man -w tfrunner)" = "$PREFIX/share/man/man1/tfrunner.1.gz" ]
    page="$(MANPATH="$PREFIX/share/man" MANWIDTH=80 man tfrunner 2>&1)"
    [[ "$page" == *"tfrunner - run Terraform over the folders of a Git repository"* ]]
}

@test "the bash completion is where bash-completion loads it by the command's name, and loads" {
    completion="$PREFIX/share/bash-completion/completions/tfrunner"
    [ -f "$completion" ]
    run bash --norc --noprofile -c 'source "$1"; complete -p tfrunner' _ "$completion"
    [ "$status" -eq 0 ]
    [ "$output" = "complete -F _tfrunner tfrunner" ]
}
