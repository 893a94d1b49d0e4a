# Shared set-up for the black-box suites: a scratch directory per test, local Git
# repositories made from a folder tree, and the program run with its log lines made
# comparable (timestamps stripped).

: "${TFRUNNER:?set TFRUNNER to the built program}"
: "${TFRUNNER_SOURCE_DIR:?set TFRUNNER_SOURCE_DIR to the source tree}"
FIXTURE_BIN="$TFRUNNER_SOURCE_DIR/tests/fixtures/bin"

common_setup() {
    SCRATCH="$(mktemp -d "${BATS_TMPDIR:-/tmp}/tfrunner-test.XXXXXX")"
    cd "$SCRATCH" || return 1
    export HOME="$SCRATCH/home"
    mkdir -p "$HOME"
    export GIT_CONFIG_GLOBAL="$SCRATCH/home/gitconfig"
    git config --global user.email test@example.com
    git config --global user.name test
    git config --global init.defaultBranch main
    git config --global advice.detachedHead false
    unset REPO_URL BRANCH WORKING_DIR
    export TF_IN_AUTOMATION=1
    export CHECKPOINT_DISABLE=1
}

common_teardown() {
    chmod -R u+rwx "$SCRATCH" 2>/dev/null || true
    rm -rf "$SCRATCH"
}

# make_repo SOURCE_DIR NAME: commits SOURCE_DIR's files into a bare repository
# $SCRATCH/remotes/NAME.git and prints its path.
make_repo() {
    local source="$1" name="$2" work="$SCRATCH/work-$2"
    mkdir -p "$SCRATCH/remotes" "$work"
    cp -a "$source/." "$work/"
    git -C "$work" init -q -b main
    git -C "$work" add -A
    git -C "$work" commit -q -m "initial"
    git clone -q --bare "$work" "$SCRATCH/remotes/$name.git"
    echo "$SCRATCH/remotes/$name.git"
}

# commit_to_repo NAME FILE CONTENT: adds a commit to the bare repository NAME.
commit_to_repo() {
    local name="$1" file="$2" content="$3" work="$SCRATCH/work-$1"
    mkdir -p "$(dirname "$work/$file")"
    printf '%s\n' "$content" > "$work/$file"
    git -C "$work" add -A
    git -C "$work" commit -q -m "change $file"
    git -C "$work" push -q "$SCRATCH/remotes/$name.git" main
}

# run_tfrunner ARGS...: runs the program with stdout and stderr kept apart.
# Sets $status, $out (stdout), $err (stderr with timestamps stripped).
# RUN_PATH, when set, is the program's PATH (the test's own stays as it is).
run_tfrunner() {
    local stdout_file="$SCRATCH/.stdout" stderr_file="$SCRATCH/.stderr"
    local path="${RUN_PATH:-$PATH}"
    set +e
    PATH="$path" "$TFRUNNER" "$@" >"$stdout_file" 2>"$stderr_file" <"${RUN_STDIN:-/dev/null}"
    status=$?
    set -e
    out="$(cat "$stdout_file")"
    err="$(log_without_timestamps "$stderr_file")"
}

# log_without_timestamps FILE: the log lines as "LEVEL - message".
log_without_timestamps() {
    sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} - //' "$1"
}

# signal_tfrunner SIGNAL READY_FILE ARGS...: runs the program in the background, sends it
# SIGNAL (from another process, no terminal) once READY_FILE exists, and waits for it.
# Sets $status and $err as run_tfrunner does.
signal_tfrunner() {
    local signal="$1" ready="$2"
    shift 2
    # A shell without job control starts background jobs with SIGINT ignored, which tfrunner
    # keeps ignored (as nohup's SIGHUP): give it the default back, as a terminal would.
    env --default-signal="$signal" "$TFRUNNER" "$@" >"$SCRATCH/.stdout" 2>"$SCRATCH/.stderr" </dev/null &
    local pid=$!
    wait_for_file "$ready"
    kill "-$signal" "$pid"
    set +e; wait "$pid"; status=$?; set -e
    err="$(log_without_timestamps "$SCRATCH/.stderr")"
}

# assert_log_line "LEVEL - message": an exact line of the stripped log.
assert_log_line() {
    if ! grep -qxF -- "$1" <<<"$err"; then
        echo "expected log line: $1" >&2
        echo "--- log:" >&2
        echo "$err" >&2
        return 1
    fi
}

refute_log_line() {
    if grep -qxF -- "$1" <<<"$err"; then
        echo "unexpected log line: $1" >&2
        echo "$err" >&2
        return 1
    fi
}

assert_status() {
    if [ "$status" -ne "$1" ]; then
        echo "expected status $1, got $status" >&2
        echo "--- stdout:" >&2; echo "$out" >&2
        echo "--- log:" >&2; echo "$err" >&2
        return 1
    fi
}

# The log lines, in order, that match a pattern (for order checks).
log_lines_matching() { grep -E -- "$1" <<<"$err" || true; }

skip_without_terraform() {
    command -v terraform >/dev/null 2>&1 || skip "SKIPPED: terraform is not installed"
}

# use_fake NAME...: puts the named fake programs first on PATH for this test.
use_fake() {
    mkdir -p "$SCRATCH/fakebin"
    local name
    for name in "$@"; do ln -sf "$FIXTURE_BIN/$name" "$SCRATCH/fakebin/$name"; done
    case ":$PATH:" in *":$SCRATCH/fakebin:"*) ;; *) export PATH="$SCRATCH/fakebin:$PATH" ;; esac
}

# wait_for_file PATH [SECONDS]: polls until PATH exists (default 20 s).
wait_for_file() {
    local deadline=$((SECONDS + ${2:-20}))
    while [ ! -e "$1" ]; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "timed out waiting for $1" >&2; return 1; }
        sleep 0.05
    done
}

# The bundled example repository as a bare Git repository.
make_example_repo() { make_repo "$TFRUNNER_SOURCE_DIR/examples/terraform-repo" example; }

# folder_index CLONE NAME: the folder's index in tfrunner's list. The list follows the
# directories' own listing order, and find walks in that order too.
folder_index() {
    local clone="$1" i=0 dir
    while IFS= read -r dir; do
        compgen -G "$dir/*.tf" >/dev/null || compgen -G "$dir/*.tfvars" >/dev/null || continue
        [ "${dir#"$clone"/}" = "$2" ] && { echo "$i"; return; }
        i=$((i + 1))
    done < <(find "$clone" -mindepth 1 -type d)
    return 1
}

# bound_runs [SECONDS]: every later run_tfrunner of this test ends within SECONDS (default
# 60): a hang shows as status 124, a crash as 128 + the signal (see not_hung_or_crashed).
# With AS_NOBODY set, the program runs as the user nobody (for tests run as root).
bound_runs() {
    local wrapper="$SCRATCH/bounded-tfrunner"
    : "${TFRUNNER_PROGRAM:=$TFRUNNER}"  # the program itself, also when called again
    printf '%s\n' '#!/usr/bin/env bash' \
        "limit=(timeout -k 5 ${1:-60})" \
        '[ -z "${AS_NOBODY:-}" ] || limit=(setpriv --reuid=65534 --regid=65534 --clear-groups "${limit[@]}")' \
        "exec \"\${limit[@]}\" \"$TFRUNNER_PROGRAM\" \"\$@\"" >"$wrapper"
    chmod 755 "$wrapper"
    TFRUNNER="$wrapper"
}

# not_hung_or_crashed: the last bounded run ended by itself (124: stopped at the time limit;
# 137: killed after ignoring that; above 128: died of a signal).
not_hung_or_crashed() {
    case "$status" in
    124 | 137) echo "the run hung (status $status)" >&2 ;;
    *) [ "$status" -lt 124 ] && return 0; echo "the run died with status $status" >&2 ;;
    esac
    echo "$err" >&2
    return 1
}

# wait_for_text FILE TEXT [SECONDS]: polls until FILE holds TEXT (default 20 s).
wait_for_text() {
    local deadline=$((SECONDS + ${3:-20}))
    until grep -qF -- "$2" "$1" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "timed out waiting for '$2' in $1" >&2; cat "$1" >&2; return 1; }
        sleep 0.05
    done
}

# interrupted_sleep_tf RESOURCE MARK [SECONDS]: a main.tf whose terraform_data RESOURCE works
# in its local-exec until interrupted: tests/fixtures/interrupted_sleep.py, which leaves the
# file MARK, runs `sleep SECONDS` (30) as a child, and once interrupted takes a second to fail.
interrupted_sleep_tf() {
    cat <<TF
resource "terraform_data" "$1" {
  provisioner "local-exec" {
    interpreter = ["python3", "$TFRUNNER_SOURCE_DIR/tests/fixtures/interrupted_sleep.py", "$2"]
    command     = "${3:-30}"
  }
}
TF
}

# make_jobs_repo COUNT SECONDS [BACKEND_PORT]: a repository of folders f0..f{COUNT-1}, each
# applying one terraform_data whose local-exec leaves $SCRATCH/marks/fN, waits (up to 60 s)
# until COUNT marks exist, noting "met" in $SCRATCH/met/fN when they do, and then works
# SECONDS seconds, or less once $SCRATCH/release exists; interrupted, it takes a second to
# fail. With a port, the state lives in the http backend there, with locking.
# Sets REMOTE and ARGS (repository and working directory options).
make_jobs_repo() {
    local count="$1" seconds="$2" port="${3:-}" i
    mkdir -p "$SCRATCH/marks" "$SCRATCH/met"
    for ((i = 0; i < count; i++)); do
        mkdir -p "$SCRATCH/src/f$i"
        {
            if [ -n "$port" ]; then
                local url="http://127.0.0.1:$port/f$i"
                printf 'terraform {\n  backend "http" {\n    address = "%s"\n    lock_address = "%s"\n    unlock_address = "%s"\n  }\n}\n' "$url/state" "$url/lock" "$url/lock"
            fi
            printf 'resource "terraform_data" "work" {\n  input = "f%s"\n' "$i"
            printf '  provisioner "local-exec" {\n    command = <<-EOT\n'
            # Interrupted, it takes a second before it fails (interrupted_sleep.py says why).
            printf "      trap 'sleep 1; exit 1' INT\n"
            printf '      touch %s/marks/f%s\n' "$SCRATCH" "$i"
            printf '      for i in $(seq 600); do [ $(ls %s/marks | wc -l) -ge %s ] && { touch %s/met/f%s; break; }; sleep 0.1; done\n' "$SCRATCH" "$count" "$SCRATCH" "$i"
            printf '      for i in $(seq %s); do [ -e %s/release ] && break; sleep 0.1; done\n    EOT\n  }\n}\n' "$((seconds * 10))" "$SCRATCH"
        } >"$SCRATCH/src/f$i/main.tf"
    done
    REMOTE="$(make_repo "$SCRATCH/src" jobs)"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws")
}

# start_state_server: a Terraform http state backend with locking on 127.0.0.1 for this test;
# each folder's state and lock in $SCRATCH/state (fN_state, fN_lock), its port in STATE_PORT.
start_state_server() {
    mkdir -p "$SCRATCH/state"
    python3 "$TFRUNNER_SOURCE_DIR/tests/fixtures/state_server.py" "$SCRATCH/state" &
    STATE_SERVER_PID=$!
    wait_for_file "$SCRATCH/state/port"
    STATE_PORT="$(cat "$SCRATCH/state/port")"
}

stop_state_server() {
    [ -z "${STATE_SERVER_PID:-}" ] || kill "$STATE_SERVER_PID" 2>/dev/null || true
}
