#!/usr/bin/env bats
# The terminal closes during an apply (an SSH link drops, a tmux pane is killed): the real
# terraform, out of the terminal's reach, is told once by us, shuts down gracefully, and the
# state and its lock are left as they should be; the JSON report says cancelled.

load ../lib/helpers
load ../lib/tmux_helpers

setup() {
    common_setup
    tmux_setup
    skip_without_terraform
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
}

teardown() {
    tmux_teardown
    stop_state_server
    common_teardown
}

# A folder whose apply makes one resource at once, then a second whose provisioner prints a
# line every 0.2 s for two minutes. Sets REMOTE and ARGS.
make_printing_repo() {
    local backend="$1"
    mkdir -p "$SCRATCH/src/app"
    {
        printf '%s' "$backend"
        printf 'resource "terraform_data" "first" {\n  input = "first"\n}\n'
        printf 'resource "terraform_data" "second" {\n  depends_on = [terraform_data.first]\n'
        printf '  provisioner "local-exec" {\n    command = "touch %s/working; for i in $(seq 600); do echo tick $i; sleep 0.2; done"\n  }\n}\n' "$SCRATCH"
    } >"$SCRATCH/src/app/main.tf"
    REMOTE="$(make_repo "$SCRATCH/src" printing)"
    ARGS=(--repo-url "$REMOTE" --working-dir "$SCRATCH/ws")
}

# The pid of the terraform that works under $SCRATCH, if any.
our_terraform() {
    local pid
    for pid in $(pgrep -x terraform); do
        [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == "$SCRATCH"* ]] && echo "$pid"
    done
    return 0
}

@test "the terminal closes during an apply, local and http state: terraform stops by itself, state valid, no lock, report cancelled" {
    for backend in local http; do
        rm -rf "$SCRATCH/src" "$SCRATCH/ws" "$SCRATCH/remotes" "$SCRATCH"/work-* "$SCRATCH/working" "$SCRATCH/report.json"
        local block=""
        if [ "$backend" = http ]; then
            start_state_server
            local url="http://127.0.0.1:$STATE_PORT/app"
            block="$(printf 'terraform {\n  backend "http" {\n    address = "%s"\n    lock_address = "%s"\n    unlock_address = "%s"\n  }\n}\n' "$url/state" "$url/lock" "$url/lock")"$'\n'
        fi
        make_printing_repo "$block"
        tmux_run "$TFRUNNER" "${ARGS[@]}" --select 'app' --apply --auto-approve \
            --json-report "$SCRATCH/report.json"
        wait_for_file "$SCRATCH/working" 300
        local tf runner
        tf="$(our_terraform)"
        runner="$(cat "$SCRATCH/pane.pid")"
        [ -n "$tf" ]
        tm kill-server
        # Terraform ends by itself within seconds, and so do we.
        local deadline=$((SECONDS + 30))
        while kill -0 "$tf" 2>/dev/null || kill -0 "$runner" 2>/dev/null; do
            [ "$SECONDS" -lt "$deadline" ] || { echo "$backend: still running" >&2; false; }
            sleep 0.1
        done
        local state="$SCRATCH/ws/printing/app/terraform.tfstate"
        if [ "$backend" = http ]; then
            state="$SCRATCH/state/app_state"
            [ ! -e "$SCRATCH/state/app_lock" ]
            grep -qx 'UNLOCK /app/lock' "$SCRATCH/state/requests"
        else
            [ ! -e "$SCRATCH/ws/printing/app/.terraform.tfstate.lock.info" ]
        fi
        # Valid, with what was made: the first resource whole, the second at worst tainted.
        [ "$(jq -r '[.resources[] | .name + ":" + (.instances[0].status // "ok")] | sort | join(",")' "$state")" = "first:ok,second:tainted" ] || {
            echo "$backend: state:" >&2; cat "$state" >&2; false; }
        [ "$(jq -r .result "$SCRATCH/report.json")" = cancelled ]
        stop_state_server
        tmux_setup
    done
}
