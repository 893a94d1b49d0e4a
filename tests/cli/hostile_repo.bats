#!/usr/bin/env bats
# A clone is outside input. Repositories with hostile content, made here with real git:
# odd folder names, deep nesting, link loops, unreadable directories, FIFOs and sockets
# named like Terraform files, and Terraform output that is not text. The program must list,
# show and run the right folder, never hang, never crash, and pass Terraform's bytes through.

load ../lib/helpers

# One hostile repository for the whole file; each test has its own scratch and workspace.
setup_file() {
    common_setup
    export LC_ALL=C  # names and outputs are bytes, not characters
    HOSTILE_DIR="$SCRATCH"
    chmod 755 "$HOSTILE_DIR"  # nobody reads it in the unreadable-directory test
    HOSTILE_REMOTE="$(make_hostile_tree)"
    export HOSTILE_DIR HOSTILE_REMOTE
}
teardown_file() { SCRATCH="$HOSTILE_DIR" common_teardown; }

setup() {
    common_setup
    export LC_ALL=C
    use_fake terraform
    export FAKE_TF_RECORD="$SCRATCH/record"
    mkdir -p "$FAKE_TF_RECORD"
    bound_runs 60
    remote="$HOSTILE_REMOTE"
    ws="$SCRATCH/ws"
    clone="$ws/hostile"
    # The clone: the first run clones and lists.
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 99
    not_hung_or_crashed
}
teardown() { common_teardown; }

# The hostile tree, committed as it stands (git keeps links, odd bytes and long names).
make_hostile_tree() {
    local src="$SCRATCH/src" long deep=deep i
    mkdir -p "$src"
    mkdir -p "$src/with spaces/and more" "$src/new"$'\n'"line" "$src/-rf" "$src/--apply" \
        "$src/bad"$'\xff\xfe'"bytes"
    for dir in "with spaces/and more" "new"$'\n'"line" "-rf" "--apply" "bad"$'\xff\xfe'"bytes"; do
        echo 'resource "terraform_data" "x" {}' >"$src/$dir/main.tf"
    done
    long="$(printf 'n%.0s' {1..255})"  # NAME_MAX: the longest name a directory can have
    mkdir -p "$src/$long"
    touch "$src/$long/$(printf 'f%.0s' {1..252}).tf"
    touch "$src/$long/main.tf"
    for i in $(seq 2 200); do deep="$deep/d"; done  # 200 levels
    mkdir -p "$src/$deep"
    touch "$src/$deep/main.tf"
    # Links: a loop to itself, one to its parent, a pair pointing at each other, one to the
    # root of the file system; and a folder whose only Terraform file is a link.
    mkdir -p "$src/loops" "$src/linked"
    ln -s . "$src/loops/self"
    ln -s .. "$src/loops/up"
    ln -s b "$src/loops/a"
    ln -s a "$src/loops/b"
    ln -s / "$src/loops/root"
    ln -s cycle.tf "$src/loops/cycle.tf"
    touch "$src/loops/main.tf"
    ln -s "../-rf/main.tf" "$src/linked/main.tf"
    make_repo "$src" hostile
}

# expected_folders CLONE: the folder list, NUL-separated, worked out with find in the
# directories' own listing order: directories (links not followed) with an entry of another
# kind named *.tf or *.tfvars.
expected_folders() {
    local clone="$1" dir
    find "$clone" -mindepth 1 -type d -print0 | while IFS= read -r -d '' dir; do
        [ -n "$(find "$dir" -mindepth 1 -maxdepth 1 ! -type d \( -name '*.tf' -o -name '*.tfvars' \) -printf x -quit)" ] &&
            printf '%s\0' "${dir#"$clone"/}"
    done
}

# shown NAME: NAME as the log shows it: backslashes doubled, line breaks and bytes that are
# not UTF-8 as escapes (this tree's names hold no multi-byte UTF-8, so every byte above 0x7f
# is one).
shown() {
    perl -e '$_ = $ARGV[0]; s/\\/\\\\/g; s/\n/\\n/g; s/([\x80-\xff])/sprintf("\\x%02x", ord $1)/ge; print' -- "$1"
}

# assert_runs_folder INDEX NAME CLONE: a plan-only run of INDEX shows NAME and runs
# Terraform there.
assert_runs_folder() {
    local index="$1" name="$2" clone="$3" shown
    shown="$(shown "$name")"
    rm -f "$FAKE_TF_RECORD"/*
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes "$index" --plan-only
    not_hung_or_crashed
    assert_status 0
    [[ "$err" == *$'\n'"INFO - Running folder $index: $shown"$'\n'* ]] || { echo "not shown: $shown" >&2; echo "$err" >&2; return 1; }
    [[ "$err" == *$'\n'"INFO - Selected folder: $shown"$'\n'"INFO - Folder path: $clone/$shown"$'\n'* ]]
    [ "$(cat "$FAKE_TF_RECORD/cwd")" = "$(cd "$clone" && pwd -P)/$name" ]
    [ "$(cat "$FAKE_TF_RECORD/calls")" = $'terraform --version\nterraform init -backend=false -no-color\nterraform init -no-color\nterraform plan -no-color' ]
}

@test "odd names, 255-byte names, 200 levels and link loops: every folder listed once, shown and run in place" {
    mapfile -d '' folders < <(expected_folders "$clone")
    # The links are never walked: the loops add no folders and / is not searched.
    [ "${#folders[@]}" -eq 9 ] || { printf '%q\n' "${folders[@]}"; false; }
    assert_log_line "ERROR - Invalid folder index. Valid range: 0-8"
    for i in "${!folders[@]}"; do
        assert_runs_folder "$i" "${folders[$i]}" "$clone"
    done
    # The same names again after a pull: the list does not change between runs.
    assert_runs_folder 8 "${folders[8]}" "$clone"
}

@test "an unreadable directory is skipped with a warning, the rest still runs" {
    mkdir "$clone/locked" "$clone/locked/inner"
    touch "$clone/locked/main.tf" "$clone/locked/inner/main.tf"
    chmod 000 "$clone/locked"
    mapfile -d '' all < <(expected_folders "$clone" 2>/dev/null)
    folders=()
    for name in "${all[@]}"; do [[ "$name" == locked || "$name" == locked/* ]] || folders+=("$name"); done
    [ "${#folders[@]}" -eq 9 ]
    if [ "$(id -u)" -eq 0 ]; then
        # root reads everything: run as nobody, who owns the rest of the test's files.
        command -v setpriv >/dev/null || skip "SKIPPED: running as root and setpriv is missing"
        git config --global --add safe.directory '*'  # the shared remote stays root's
        chown -R 65534:65534 "$SCRATCH"
        chmod 755 "$SCRATCH"
        export AS_NOBODY=1
    fi
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 99
    not_hung_or_crashed
    assert_log_line "WARNING - Skipping folder $clone/locked: Permission denied"
    assert_log_line "ERROR - Invalid folder index. Valid range: 0-8"
    assert_runs_folder 0 "${folders[0]}" "$clone"
    assert_runs_folder 8 "${folders[8]}" "$clone"
}

@test "a FIFO and a socket named main.tf are listed like files, never opened, and the runs end" {
    # Git cannot commit these: they appear in the clone, as a careless tool or person leaves them.
    mkdir "$clone/fifo" "$clone/socket"
    mkfifo "$clone/fifo/main.tf"
    perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], Listen => 1) or die "$!\n"' \
        "$clone/socket/main.tf"
    [ -p "$clone/fifo/main.tf" ] && [ -S "$clone/socket/main.tf" ]
    mapfile -d '' folders < <(expected_folders "$clone")
    [ "${#folders[@]}" -eq 11 ]
    for i in "${!folders[@]}"; do
        case "${folders[$i]}" in
        fifo | socket)
            assert_runs_folder "$i" "${folders[$i]}" "$clone"
            assert_log_line "INFO - Found Terraform file: main.tf"
            ;;
        esac
    done
}

@test "Terraform output that is not UTF-8 or holds NUL bytes reaches standard output byte for byte" {
    bytes="$SCRATCH/bytes"
    # Every byte value, broken UTF-8 sequences, NULs, a lone carriage return, then 1 MiB of noise.
    {
        for i in $(seq 0 255); do printf "\\$(printf '%03o' "$i")"; done
        printf '\xc3\x28\xe2\x82\x00\xf0\x28\x8c\xbc\x00\x00\r\xed\xa0\x80\xff'
        head -c 1048576 /dev/urandom
    } >"$bytes"
    export FAKE_TF_STDOUT_FILE="$bytes"
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 0 --destroy --auto-approve
    not_hung_or_crashed
    assert_status 0
    # Plan output, a line break, destroy output, a line break: nothing added, nothing lost.
    cmp "$SCRATCH/.stdout" <(cat "$bytes"; printf '\n'; cat "$bytes"; printf '\n')
}

@test "Terraform error output with NUL and non-UTF-8 bytes is logged unaltered" {
    bytes="$SCRATCH/bytes"
    { printf 'bad \xff\xfe\x00 nul\x00\n'; head -c 65536 /dev/urandom; } >"$bytes"
    export FAKE_TF_STDERR_FILE="$bytes" FAKE_TF_EXIT_plan=1
    run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 0 --plan-only
    not_hung_or_crashed
    assert_status 1
    log="$SCRATCH/.stderr"
    marker='ERROR - Terraform plan failed: '
    offset="$(grep -obaF -- "$marker" "$log" | head -n 1 | cut -d: -f1)"
    [ -n "$offset" ]
    # The message holds the captured standard error whole: the bytes, then the fake's last line.
    tail -c +"$((offset + ${#marker} + 1))" "$log" | head -c "$(($(stat -c %s "$bytes") + 19))" |
        cmp - <(cat "$bytes"; printf 'Error: plan failed\n')
    assert_log_line "ERROR - Terraform flow failed"
}
