#!/usr/bin/env bats
# Inits and Terraform's shared plugin cache: side by side without one, and with one where they
# only read it; one at a time where an init may write anything, also across two runs in
# different working directories; a provider the cache lacks installed once by real Terraform.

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
    FAKE_TF_BARRIER="$SCRATCH/barrier.d" FAKE_TF_BARRIER_COUNT=4 FAKE_TF_SLEEP_ARGS="init -backend=false -no-color" \
        run_tfrunner "${ARGS[@]}" --select 'f*' --jobs 4 --plan-only
    assert_status 0
    [ "$(wc -l <"$SCRATCH/rec/barrier")" = 4 ]
}

@test "with a plugin cache, inits that only read it run side by side" {
    # Terraform's own provider is all these folders use: nothing to install.
    mkdir -p "$SCRATCH/cache" "$SCRATCH/barrier.d"
    TF_PLUGIN_CACHE_DIR="$SCRATCH/cache" FAKE_TF_BARRIER="$SCRATCH/barrier.d" FAKE_TF_BARRIER_COUNT=4 \
        FAKE_TF_SLEEP_ARGS="init -backend=false -no-color" run_tfrunner "${ARGS[@]}" --select 'f*' --jobs 4 --plan-only
    assert_status 0
    [ "$(wc -l <"$SCRATCH/rec/barrier")" = 4 ]
}

@test "with TF_PLUGIN_CACHE_DIR, or plugin_cache_dir in the CLI configuration, inits that may install anything take turns, also across two runs" {
    # Module calls and no lock file: which providers the modules need is not read.
    for i in 0 1 2 3; do commit_to_repo jobs "f$i/calls.tf" 'module "m" { source = "./m" }'; done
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
        [ "$(grep -c '^terraform init -no-color$' "$SCRATCH/rec/calls")" -ge 4 ]
        rm -f "$SCRATCH/rec/calls"
    done
}

@test "two runs sharing a plugin cache install a provider it lacks once, and every init succeeds" {
    # A provider in a filesystem mirror of the test's own, packed as a registry serves it; init
    # unpacks it into the cache and never starts it, so a small executable serves. Padded to
    # 32 MiB, so that unpacking takes as long as a real provider's: inits side by side would
    # each unpack it.
    local mirror="$SCRATCH/mirror" pkg="$SCRATCH/pkg"
    mkdir -p "$mirror/example.com/tfrunner/stub" "$pkg" "$SCRATCH/cache" "$SCRATCH/src2/lock"
    printf '#!/bin/sh\nexit 1\n' >"$pkg/terraform-provider-stub_v1.0.0"
    python3 - "$pkg/terraform-provider-stub_v1.0.0" \
        "$mirror/example.com/tfrunner/stub/terraform-provider-stub_1.0.0_linux_amd64.zip" <<'PY'
import sys, zipfile
info = zipfile.ZipInfo("terraform-provider-stub_v1.0.0")
info.external_attr = 0o755 << 16
info.compress_type = zipfile.ZIP_DEFLATED
with zipfile.ZipFile(sys.argv[2], "w") as archive:
    archive.writestr(info, open(sys.argv[1], "rb").read() + b"\0" * (32 << 20))
PY
    printf 'provider_installation {\n  filesystem_mirror {\n    path = "%s"\n  }\n}\n' "$mirror" >"$SCRATCH/cli.tfrc"
    export TF_CLI_CONFIG_FILE="$SCRATCH/cli.tfrc" TF_PLUGIN_CACHE_DIR="$SCRATCH/cache"
    local config='terraform {
  required_providers {
    stub = { source = "example.com/tfrunner/stub", version = "1.0.0" }
  }
}
resource "terraform_data" "x" {}'
    local real
    real="$(PATH="${PATH#"$SCRATCH/tfwrap:"}" command -v terraform)"
    # The lock file the folders commit, with the package's hashes, made without the cache.
    printf '%s\n' "$config" >"$SCRATCH/src2/lock/main.tf"
    (cd "$SCRATCH/src2/lock" && "$real" providers lock -fs-mirror="$mirror" -platform=linux_amd64 >/dev/null)
    grep -q '"h1:' "$SCRATCH/src2/lock/.terraform.lock.hcl"
    for i in 0 1 2 3; do
        mkdir -p "$SCRATCH/src2/p$i"
        printf '%s\n' "$config" >"$SCRATCH/src2/p$i/main.tf"
        cp "$SCRATCH/src2/lock/.terraform.lock.hcl" "$SCRATCH/src2/p$i/"
    done
    rm -rf "$SCRATCH/src2/lock"
    local remote
    remote="$(make_repo "$SCRATCH/src2" providers)"
    # Real Terraform inits, their output kept; the plans are the fake's (the stub never runs).
    mkdir -p "$SCRATCH/realinit"
    cat >"$SCRATCH/realinit/terraform" <<WRAP
#!/usr/bin/env bash
if [ "\$1" = init ]; then
    "$real" "\$@" -no-color >"\$(mktemp "$SCRATCH/init-out.XXXXXX")"
    exit
fi
exec "$FIXTURE_BIN/terraform" "\$@"
WRAP
    chmod +x "$SCRATCH/realinit/terraform"
    local run
    for run in 1 2; do
        PATH="$SCRATCH/realinit:$PATH" "$TFRUNNER" --repo-url "$remote" --working-dir "$SCRATCH/ws$run" \
            --select 'p*' --jobs 4 --plan-only >"$SCRATCH/out$run" 2>"$SCRATCH/err$run" </dev/null &
        eval "pid$run=\$!"
    done
    local failed=0
    wait "$pid1" || failed=1
    wait "$pid2" || failed=1
    [ "$failed" = 0 ] || { cat "$SCRATCH/err1" "$SCRATCH/err2" "$SCRATCH"/init-out.* >&2; false; }
    [ "$(cat "$SCRATCH"/init-out.* | grep -c 'Terraform has been successfully initialized')" = 16 ]
    [ "$(cat "$SCRATCH"/init-out.* | grep -c '^- Installing example.com/tfrunner/stub v1.0.0')" = 1 ]
    [ -x "$SCRATCH/cache/example.com/tfrunner/stub/1.0.0/linux_amd64/terraform-provider-stub_v1.0.0" ]
}
