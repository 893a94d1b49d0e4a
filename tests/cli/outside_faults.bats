#!/usr/bin/env bats
# Faults of the outside programs: git and terraform killed by a signal, children that close
# their outputs early or leave a writer behind, gigabytes on standard error, standard input
# nobody reads, and a workspace on a full or read-only file system. Each run must end by
# itself with a clear message and the documented status, and lose nothing.

load ../lib/helpers

setup() {
    common_setup
    export FIXTURE_BIN
    mkdir -p "$SCRATCH/src/app"
    echo 'resource "terraform_data" "x" {}' >"$SCRATCH/src/app/main.tf"
    remote="$(make_repo "$SCRATCH/src" faulty)"
    ws="$SCRATCH/ws"
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    use_fake terraform
    bound_runs 60
}
teardown() {
    local pid_file
    for pid_file in "$SCRATCH/grandchild" "$SCRATCH/writer"; do
        [ ! -f "$pid_file" ] || kill "$(cat "$pid_file")" 2>/dev/null || true
    done
    [ -z "${mounted:-}" ] || umount -l "$mounted"
    common_teardown
}

# fake NAME: the script on standard input becomes NAME, first on PATH (replacing a fixture).
fake() {
    mkdir -p "$SCRATCH/fakebin"
    rm -f "$SCRATCH/fakebin/$1"
    { echo '#!/usr/bin/env bash'; cat; } >"$SCRATCH/fakebin/$1"
    chmod 755 "$SCRATCH/fakebin/$1"
}

# fake_terraform_step SUBCOMMAND: the script on standard input runs for that subcommand; every
# other call goes to the fixture terraform.
fake_terraform_step() {
    fake terraform < <(
        echo "if [ \"\$1\" = '$1' ] && [ \"\${2:-}\" != -backend=false ]; then"
        cat
        echo 'fi'
        echo 'exec "$FIXTURE_BIN/terraform" "$@"'
    )
}

run_app() { run_tfrunner --repo-url "$remote" --working-dir "$ws" --folder-indexes 0 "$@"; }

@test "git killed by a signal while cloning or pulling: the failure is reported, status 1" {
    fake git <<'EOF'
if [ "$1" = "${KILL_GIT_AT:-}" ]; then
    echo "git $1: working" >&2
    kill -"$KILL_SIGNAL" $$
fi
exec /usr/bin/git "$@"
EOF
    KILL_GIT_AT=clone KILL_SIGNAL=KILL run_app --plan-only
    not_hung_or_crashed
    assert_status 1
    assert_log_line "ERROR - Failed to clone repository: git clone: working"
    assert_log_line "ERROR - git clone was ended by signal 9 (Killed)"
    assert_log_line "ERROR - Failed to clone repository"
    # A real clone, then a pull that is killed.
    run_app --plan-only
    assert_status 0
    KILL_GIT_AT=pull KILL_SIGNAL=TERM run_app --plan-only
    not_hung_or_crashed
    assert_status 1
    assert_log_line "ERROR - Failed to pull repository: git pull: working"
    assert_log_line "ERROR - git pull was ended by signal 15 (Terminated)"
    assert_log_line "ERROR - Failed to pull repository updates"
    git -C "$ws/faulty" status --porcelain >"$SCRATCH/status" && [ ! -s "$SCRATCH/status" ]
}

@test "a terraform that exists but cannot run is reported as what it is, not as missing" {
    mkdir -p "$SCRATCH/fakebin"
    rm -f "$SCRATCH/fakebin/terraform"  # the fixture link: never write through it
    printf '#!/nonexistent/sh\n' >"$SCRATCH/fakebin/terraform"
    chmod 755 "$SCRATCH/fakebin/terraform"
    # Only this terraform on PATH: the search would go on to another after this one failed.
    export RUN_PATH="$SCRATCH/fakebin:/usr/bin:/bin"
    run_app --plan-only
    not_hung_or_crashed
    assert_status 1
    assert_log_line "ERROR - Error in Terraform flow for folder app: cannot start 'terraform': its interpreter '/nonexistent/sh' does not exist"
    chmod 644 "$SCRATCH/fakebin/terraform"
    run_app --plan-only
    assert_status 1
    assert_log_line "ERROR - Error in Terraform flow for folder app: cannot start 'terraform': '$SCRATCH/fakebin/terraform' is not executable"
    [[ "$err" != *"not in PATH"* ]]
}

@test "terraform killed by a signal: plan fails with status 1; apply clears its ticker and DNS still runs" {
    fake_terraform_step plan <<'EOF'
    echo "planning" >&2
    kill -KILL $$
EOF
    run_app --plan-only
    not_hung_or_crashed
    assert_status 1
    assert_log_line "ERROR - Terraform plan failed: planning"
    assert_log_line "ERROR - terraform plan was ended by signal 9 (Killed)"
    assert_log_line "ERROR - Terraform flow failed"

    # Ended by a signal once the progress line was written.
    fake_terraform_step apply <<'EOF'
    echo "applying" >&2
    for _ in $(seq 2400); do grep -q 'APPLY in progress\.\.\.' "$PROGRESS_OUT" && break; sleep 0.05; done
    kill -TERM $$
EOF
    PROGRESS_OUT="$SCRATCH/.stdout" run_app --apply --auto-approve
    not_hung_or_crashed
    assert_status 1
    assert_log_line "ERROR - Terraform apply failed: applying"
    assert_log_line "ERROR - terraform apply was ended by signal 15 (Terminated)"
    assert_log_line "INFO - Adding entries into DNS"
    assert_log_line "ERROR - Terraform flow failed"
    # Not a terminal: the start line, the end line, and nothing of the progress after it.
    [[ "$out" == *$'APPLY in progress...\nAPPLY ended after '*DNS\ registration:* ]]
    [ "$(grep -c 'in progress' <<<"${out##*APPLY ended after }")" -eq 0 ]
    [[ "$out" != *$'\r'* ]]
}

@test "a child that closes its outputs early and keeps running is waited for, and its status counts" {
    for exit_status in 0 3; do
        rm -f "$SCRATCH/finished"
        fake_terraform_step plan <<EOF
    echo "partial plan"
    exec >&- 2>&-
    sleep 1.5
    touch "$SCRATCH/finished"
    exit $exit_status
EOF
        run_app --plan-only
        not_hung_or_crashed
        [ -e "$SCRATCH/finished" ]  # the run did not end before its child
        if [ "$exit_status" -eq 0 ]; then
            assert_status 0
            assert_log_line "INFO - Plan output:"
            [ "$out" = "partial plan" ]
        else
            assert_status 1
            # Nothing on standard error: what is known instead, its output's last line too.
            assert_log_line "ERROR - Terraform plan failed: exit status 3, nothing on standard error; the last lines of standard output:"
            assert_log_line "partial plan"
        fi
    done
}

@test "a child that leaves a writer behind on its outputs does not hold the run" {
    fake_terraform_step plan <<EOF
    echo "plan done"
    ( while :; do echo "still here"; echo "noise" >&2; sleep 0.05; done ) &
    echo \$! >"$SCRATCH/grandchild"
    exit 0
EOF
    bound_runs 20
    run_app --plan-only
    not_hung_or_crashed
    assert_status 0
    [[ "$out" == "plan done"* ]]
    assert_log_line "INFO - Terraform flow completed successfully"
}


@test "two gigabytes on standard error: no deadlock, failure reported with both ends of the text, memory bounded" {
    fake_terraform_step init <<'EOF2'
    { echo "FIRST LINE"; head -c 2147483648 /dev/zero; printf '\nLAST LINE\n'; } >&2
    exit 1
EOF2
    [ -x /usr/bin/time ] || skip "SKIPPED: /usr/bin/time (package time) is missing"
    log="$SCRATCH/log"
    status=0
    timeout -k 5 300 /usr/bin/time -o "$SCRATCH/peak" -f %M \
        "$TFRUNNER_PROGRAM" --repo-url "$remote" --working-dir "$ws" --folder-indexes 0 --plan-only \
        >"$SCRATCH/out" 2>"$log" </dev/null || status=$?
    assert_status 1
    # Its start and its end, and how much was left out between them (128 MiB are kept).
    left_out=$((11 + 2147483648 + 11 - 134217728))
    grep -aqE '^[0-9-]+ [0-9:,]+ - ERROR - Terraform init failed: FIRST LINE$' "$log"
    [ "$(grep -acFx "[... $left_out bytes of standard error left out ...]" "$log")" -eq 1 ]
    [ "$(grep -acFx 'LAST LINE' "$log")" -eq 1 ]
    grep -aqE ' - ERROR - Terraform flow failed$' "$log"
    [ "$(stat -c %s "$log")" -lt $((140 << 20)) ]
    peak_kib="$(tail -n 1 "$SCRATCH/peak")"
    echo "peak memory: $((peak_kib / 1024)) MiB" >&3
    [ "$peak_kib" -lt $((1024 * 1024)) ]  # under 1 GiB for a 2 GiB flood
}

@test "standard input that terraform and the DNS tool never read holds nothing up" {
    # Our standard input: a pipe whose writer neither writes nor closes it.
    mkfifo "$SCRATCH/stdin"
    sleep 120 >"$SCRATCH/stdin" &
    echo $! >"$SCRATCH/writer"
    fake hostrig <<'EOF2'
sleep 0.3
echo "registered"
EOF2
    export HOSTRIG_PATH="$SCRATCH/fakebin/hostrig"
    fake_terraform_step apply <<'EOF2'
    exec 0<&-
    sleep 0.3
    echo "Apply complete!"
    exit 0
EOF2
    # Fed "yes" (closed unread), then fed nothing.
    for approve in "" --auto-approve; do
        RUN_STDIN="$SCRATCH/stdin" run_app --apply $approve
        not_hung_or_crashed
        assert_status 0
        [[ "$out" == *"Apply complete!"* ]]
        [[ "$out" == *'exit_status=0 stdout="registered\n" stderr=""'* ]]
    done
}

# small_tmpfs DIR SIZE: a tmpfs of SIZE at DIR for this test, or a visible skip.
small_tmpfs() {
    [ "$(id -u)" -eq 0 ] || skip "SKIPPED: mounting a tmpfs needs root"
    mkdir -p "$1"
    mount -t tmpfs -o "size=$2" tmpfs "$1" 2>/dev/null || skip "SKIPPED: this machine allows no tmpfs mount"
    mounted="$1"
}

@test "a workspace on a full file system: the clone fails in git's words, status 1; with room the next run clones" {
    small_tmpfs "$SCRATCH/small" 1m
    commit_to_repo faulty app/blob.txt "$(head -c 3000000 /dev/urandom | base64)"
    ws="$SCRATCH/small/ws"
    run_app --plan-only
    not_hung_or_crashed
    assert_status 1
    [[ "$err" == *"ERROR - Failed to clone repository: "*"No space left on device"* ]]
    assert_log_line "ERROR - Failed to clone repository"
    [ -d "$ws" ]  # nothing removed
    mount -o remount,size=64m "$SCRATCH/small"
    run_app --plan-only
    assert_status 0
    [ -s "$ws/faulty/app/blob.txt" ]
}

@test "a workspace on a read-only file system: pull, clone and clean-up fail clearly; the clone is kept" {
    small_tmpfs "$SCRATCH/ro" 64m
    ws="$SCRATCH/ro/ws"
    run_app --plan-only
    assert_status 0
    commit_to_repo faulty app/extra.tf '# more'
    mount -o remount,ro "$SCRATCH/ro"

    run_app --plan-only --cleanup
    not_hung_or_crashed
    assert_status 1
    [[ "$err" == *"ERROR - Failed to pull repository: "*"Read-only file system"* ]]
    assert_log_line "ERROR - Failed to pull repository updates"
    assert_log_line "INFO - Cleaning up $ws"
    [[ "$err" == *"ERROR - Error during cleanup: cannot remove '$ws/"*"': Read-only file system" ]]
    [ -f "$ws/faulty/app/main.tf" ] && [ ! -e "$ws/faulty/app/extra.tf" ]

    run_tfrunner --repo-url "$remote" --working-dir "$SCRATCH/ro/other" --folder-indexes 0 --plan-only
    not_hung_or_crashed
    assert_status 1
    assert_log_line "ERROR - Error cloning repository: cannot create directory '$SCRATCH/ro/other': Read-only file system"

    # Writable again: the kept clone is pulled and the new file arrives.
    mount -o remount,rw "$SCRATCH/ro"
    run_app --plan-only
    assert_status 0
    [ -f "$ws/faulty/app/extra.tf" ]
}
