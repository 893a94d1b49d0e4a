#!/usr/bin/env bats
# Inits and Terraform's shared plugin cache: side by side without one; with one, one at a
# time, also across two runs in different working directories.

load ../lib/helpers

setup() {
    common_setup
    export HOSTRIG_PATH="$FIXTURE_BIN/hostrig" FAKE_HOSTRIG_DIR="$SCRATCH"
    make_jobs_repo 4 0
    unset TF_PLUGIN_CACHE_DIR TF_CLI_CONFIG_FILE
    # The fake terraform, behind a wrapper that notes an init starting while another works.
    mkdir -p "$SCRATCH/tfwrap" "$SCRATCH/rec"
    cat >"$SCRATCH/tfwrap/terraform" <<WRAP
#!/usr/bin/env bash
if [ "\$1" = init ]; then
    if mkdir "$SCRATCH/busy" 2>/dev/null; then
        sleep 0.3
        rmdir "$SCRATCH/busy"
    else
        echo overlap >>"$SCRATCH/overlap"
    fi
fi
exec "$FIXTURE_BIN/terraform" "\$@"
WRAP
    chmod +x "$SCRATCH/tfwrap/terraform"
    export PATH="$SCRATCH/tfwrap:$PATH" FAKE_TF_RECORD="$SCRATCH/rec"
}

teardown() { common_teardown; }

@test "without a plugin cache, inits run side by side at --jobs 4" {
    # Each init waits until all four are under way.
    mkdir -p "$SCRATCH/barrier.d"
    FAKE_TF_BARRIER="$SCRATCH/barrier.d" FAKE_TF_BARRIER_COUNT=4 FAKE_TF_SLEEP_ARGS="init -backend=false" \
        run_tfrunner "${ARGS[@]}" --select 'f*' --jobs 4 --plan-only
    assert_status 0
    [ "$(wc -l <"$SCRATCH/rec/barrier")" = 4 ]
}

@test "with TF_PLUGIN_CACHE_DIR, or plugin_cache_dir in the CLI configuration, inits take turns, also across two runs" {
    # The cache directories exist: a missing one is never made, and then nobody uses it.
    mkdir -p "$SCRATCH/cache" "$SCRATCH/cache2"
    for how in env config; do
        rm -f "$SCRATCH/overlap"
        if [ "$how" = env ]; then
            export TF_PLUGIN_CACHE_DIR="$SCRATCH/cache"
        else
            unset TF_PLUGIN_CACHE_DIR
            printf 'plugin_cache_dir = "%s"\n' "$SCRATCH/cache2" >"$SCRATCH/cli.tfrc"
            export TF_CLI_CONFIG_FILE="$SCRATCH/cli.tfrc"
        fi
        "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws1-$how" --select 'f*' --jobs 4 \
            --plan-only >"$SCRATCH/out1" 2>"$SCRATCH/err1" </dev/null &
        local first=$!
        "$TFRUNNER" --repo-url "$REMOTE" --working-dir "$SCRATCH/ws2-$how" --select 'f*' --jobs 4 \
            --plan-only >"$SCRATCH/out2" 2>"$SCRATCH/err2" </dev/null &
        local second=$!
        wait "$first"
        wait "$second"
        [ ! -e "$SCRATCH/overlap" ] || { echo "$how: inits overlapped $(wc -l <"$SCRATCH/overlap") times" >&2; false; }
        [ "$(grep -c '^terraform init$' "$SCRATCH/rec/calls")" -ge 4 ]
        rm -f "$SCRATCH/rec/calls"
    done
}
