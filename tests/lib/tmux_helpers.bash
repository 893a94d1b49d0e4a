# A real terminal for the dialog suites: one private tmux server per test, a 100x30 pane
# running one command, and bounded polling of what the pane shows.
#
# The command runs through a small script that records, in $SCRATCH, `stty -a` before and
# after it (pane.stty.before, pane.stty.after), its standard error (pane.err) and its exit
# status (pane.status, written last); pane.pid holds its process id.

tmux_setup() {
    unset TMUX
    TMUX_SOCKET="tfrunner-${BATS_TEST_NUMBER:-0}-$$-$RANDOM"
}

# kill-server returns before the old server has gone; a pane started at once on the same
# socket can reach the dying server ("server exited unexpectedly"). So a test that starts
# another pane after this gets a fresh socket, and so a fresh server.
tmux_teardown() {
    [ -n "${TMUX_SOCKET:-}" ] && tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null
    tmux_setup
}

tm() { tmux -L "$TMUX_SOCKET" -f /dev/null "$@"; }

# tmux_run [-x COLS] [-y ROWS] COMMAND ARGS...: starts COMMAND in a fresh pane. Prefix the
# command with `env TERM=...` to choose the terminal type (tmux's own is "screen").
tmux_run() {
    local cols=100 rows=30
    while [ $# -gt 0 ]; do
        case "$1" in
            -x) cols="$2"; shift 2 ;;
            -y) rows="$2"; shift 2 ;;
            *) break ;;
        esac
    done
    local script="$SCRATCH/pane.sh"
    rm -f "$SCRATCH"/pane.*
    {
        echo 'cd "$SCRATCH" || exit 1'
        echo 'stty -a > pane.stty.before'
        # A Ctrl-C that ends the command must not end this script too (a trap, unlike an
        # ignored signal, is not passed on to the command).
        echo 'trap : INT'
        # The subshell becomes the command, so pane.pid is the command's process id.
        printf '( echo "$BASHPID" > pane.pid; exec '
        printf '%q ' "$@"
        echo ') 2> pane.err'
        echo 'code=$?'
        echo 'stty -a > pane.stty.after'
        echo 'echo "$code" > pane.status.tmp && mv pane.status.tmp pane.status'
        echo 'exec sleep 600'
    } > "$script"
    SCRATCH="$SCRATCH" tm new-session -d -x "$cols" -y "$rows" -e "SCRATCH=$SCRATCH" \
        "bash --noprofile --norc $script"
}

# tmux_run_typed_ahead "KEYS..." COMMAND ARGS...: starts COMMAND in a fresh pane only once
# KEYS (tmux key names, split at blanks) are typed and queued in its terminal, so they surely
# come before anything the command shows. The pane waits on a FIFO meanwhile; the echo of a
# marker typed after KEYS shows that they are queued.
tmux_run_typed_ahead() {
    local keys="$1"
    shift
    mkfifo "$SCRATCH/go"
    tmux_run bash -c 'read -r _ <"$0"; exec "$@"' "$SCRATCH/go" "$@"
    wait_for_file "$SCRATCH/pane.pid"
    tmux_keys $keys  # one key name per word
    tmux_keys typed-ahead
    tmux_wait_for "typed-ahead"
    echo go >"$SCRATCH/go"
}

# What the pane shows now, as text (-e: with colour sequences, trailing blanks kept).
tmux_screen() { tm capture-pane -p "$@"; }

tmux_keys() { tm send-keys "$@"; }

# tmux_wait_for TEXT [SECONDS]: waits until the pane shows TEXT (fixed string).
tmux_wait_for() {
    local text="$1" deadline=$((SECONDS + ${2:-10}))
    while [ "$SECONDS" -le "$deadline" ]; do
        if tmux_screen | grep -qF -- "$text"; then return 0; fi
        sleep 0.1
    done
    echo "the pane never showed: $text" >&2
    echo "--- pane:" >&2
    tmux_screen >&2
    [ -f "$SCRATCH/pane.err" ] && { echo "--- stderr:" >&2; cat "$SCRATCH/pane.err" >&2; }
    return 1
}

# tmux_wait_exit [SECONDS]: waits until the command has ended. Sets $status (its exit
# status), $screen (what the pane shows) and $err (standard error, timestamps stripped).
tmux_wait_exit() {
    local deadline=$((SECONDS + ${1:-10}))
    while [ ! -f "$SCRATCH/pane.status" ]; do
        if [ "$SECONDS" -gt "$deadline" ]; then
            echo "the command did not end; the pane shows:" >&2
            tmux_screen >&2
            return 1
        fi
        sleep 0.1
    done
    status="$(cat "$SCRATCH/pane.status")"
    screen="$(tmux_screen)"
    err="$(log_without_timestamps "$SCRATCH/pane.err")"
}

# The terminal settings after the command equal those before it.
assert_terminal_restored() {
    if ! diff "$SCRATCH/pane.stty.before" "$SCRATCH/pane.stty.after" >&2; then
        echo "the terminal settings changed (diff above)" >&2
        return 1
    fi
}

assert_screen_has() {
    if ! grep -qF -- "$1" <<<"$screen"; then
        echo "expected on the screen: $1" >&2
        echo "--- screen:" >&2; echo "$screen" >&2
        return 1
    fi
}

refute_screen_has() {
    if grep -qF -- "$1" <<<"$screen"; then
        echo "unexpected on the screen: $1" >&2
        echo "$screen" >&2
        return 1
    fi
}

# tick_in_dialog INDEX...: ticks the folders at these indexes in the open folder dialog.
tick_in_dialog() {
    local index i
    for index in "$@"; do
        tmux_keys Home
        for ((i = 0; i < index; i++)); do tmux_keys Down; done
        tmux_keys Space
    done
}
