#!/usr/bin/env bats
# The manual page: clean under both roff checkers, and in step with the program it describes.

load ../lib/helpers

MAN_PAGE="$TFRUNNER_SOURCE_DIR/docs/man/tfrunner.1"

setup() { common_setup; }
teardown() { common_teardown; }

# The rendered page as plain text, without bold or underline.
rendered() { groff -man -Tascii -P-cbou "$MAN_PAGE" 2>/dev/null; }

# section NAME: the rendered text of one section, heading excluded.
section() { rendered | awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside'; }

@test "groff -ww and mandoc -T lint find nothing to report" {
    command -v groff >/dev/null || skip "SKIPPED: groff is not installed"
    command -v mandoc >/dev/null || skip "SKIPPED: mandoc is not installed"
    run groff -ww -man -z "$MAN_PAGE"
    [ "$status" -eq 0 ] && [ -z "$output" ] || { echo "$output"; false; }
    run mandoc -T lint "$MAN_PAGE"
    [ "$status" -eq 0 ] && [ -z "$output" ] || { echo "$output"; false; }
}

# The names of every option --help lists, one a line, sorted.
help_options() {
    "$TFRUNNER" --help | sed -n '/^options:/,$p' |
        grep -oE -- '(^  |, )--?[A-Za-z][a-z-]*' | sed -E 's/^(  |, )//' | LC_ALL=C sort
}

# The option names in the first column of a Markdown document's option table, sorted.
table_options() {
    grep -E '^\| `-' "$1" | cut -d'|' -f2 | grep -oE -- '--?[A-Za-z][a-z-]*' | LC_ALL=C sort
}

@test "OPTIONS documents exactly the options that --help lists" {
    command -v groff >/dev/null || skip "SKIPPED: groff is not installed"
    from_help="$(help_options)"
    # Item tags are the lines indented by exactly seven blanks.
    from_page="$(section OPTIONS | grep -E '^ {7}-' |
        grep -oE -- '(^ {7}|, )--?[A-Za-z][a-z-]*' | sed -E 's/^( +|, )//' | LC_ALL=C sort)"
    [ -n "$from_page" ]
    [ "$from_page" = "$from_help" ] || { diff <(echo "$from_help") <(echo "$from_page"); false; }
}

@test "the sections an operator looks for are there, and every diagnostic is a message the program logs" {
    command -v groff >/dev/null || skip "SKIPPED: groff is not installed"
    headings="$(rendered | grep -E '^[A-Z][A-Z ]+$')"
    for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "DIALOG KEYS" "TEXT MENUS" ENVIRONMENT FILES \
        "EXIT STATUS" EXAMPLES DIAGNOSTICS; do
        grep -qxF "$heading" <<<"$headings" || { echo "missing section $heading" >&2; false; }
    done
    for variable in REPO_URL BRANCH WORKING_DIR HOSTRIG_PATH; do
        section ENVIRONMENT | grep -qE "^ {7}$variable( |$)" || { echo "undocumented $variable" >&2; false; }
    done
    messages="$(section DIAGNOSTICS | grep -E '^ {7}[^ ]' | sed -E 's/^ {7}//')"
    [ "$(wc -l <<<"$messages")" -ge 3 ]
    while IFS= read -r message; do
        grep -rqF -- "\"$message" "$TFRUNNER_SOURCE_DIR/src" || { echo "not a message of the program: $message" >&2; false; }
    done <<<"$messages"
}

@test "the SYNOPSIS names every option, and the README's and the options guide's tables list exactly --help's" {
    command -v groff >/dev/null || skip "SKIPPED: groff is not installed"
    from_help="$(help_options)"
    [ -n "$from_help" ]
    # One line per form, unhyphenated, so that no option name is broken across lines.
    synopsis="$(groff -man -Tascii -P-cbou -rLL=1000n -rHY=0 "$MAN_PAGE" 2>/dev/null |
        awk '/^[A-Z]/ { inside = ($0 == "SYNOPSIS"); next } inside')"
    # An option is named by either of its names (-h for --help).
    while IFS= read -r names; do
        found=""
        for name in $names; do
            grep -qE -- "(^|[^A-Za-z-])$name([^a-z-]|\$)" <<<"$synopsis" && found=yes
        done
        [ -n "$found" ] || { echo "the SYNOPSIS does not name $names" >&2; false; }
    done < <("$TFRUNNER" --help | sed -n '/^options:/,$p' | grep -E '^  -' |
        grep -oE -- '^  (--?[A-Za-z][a-z-]*)(, --?[A-Za-z][a-z-]*)?' | tr -d ',')
    for document in README.md docs/options.md; do
        from_table="$(table_options "$TFRUNNER_SOURCE_DIR/$document")"
        [ "$from_table" = "$from_help" ] || { echo "$document:"; diff <(echo "$from_help") <(echo "$from_table"); false; }
    done
}
