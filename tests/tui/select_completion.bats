#!/usr/bin/env bats
# Completing a --select name in a real interactive bash: the word the completion inserts runs
# exactly the folder it names, also when the name holds fnmatch's special characters.

load ../lib/helpers
load ../lib/tmux_helpers

setup() {
    common_setup
    tmux_setup
    mkdir -p "$SCRATCH/tree/env[1]" "$SCRATCH/tree/env1"
    echo 'locals {}' >"$SCRATCH/tree/env[1]/main.tf"
    echo 'locals {}' >"$SCRATCH/tree/env1/main.tf"
    REPO="$(make_repo "$SCRATCH/tree" infra)"
    run_tfrunner --repo-url "$REPO" --working-dir "$SCRATCH/ws" --show-folders  # the clone
    mkdir "$SCRATCH/bin"
    ln -s "$TFRUNNER" "$SCRATCH/bin/tfrunner"
    {
        echo "source '$TFRUNNER_SOURCE_DIR/completions/tfrunner.bash'"
        echo "export PATH='$SCRATCH/bin':\"\$PATH\" REPO_URL='$REPO' WORKING_DIR='$SCRATCH/ws'"
        echo "PS1='ready\$ '"
    } >"$SCRATCH/bashrc"
}

teardown() {
    tmux_teardown
    common_teardown
}

@test "Tab after --select env[ inserts the name escaped; the run selects env[1] and not env1" {
    # An interactive shell writes its prompt and line editing to standard error: the pane
    # shows it whole, so the shell runs as the pane's own command.
    tm new-session -d -x 100 -y 30 "bash --noprofile --rcfile '$SCRATCH/bashrc' -i"
    tmux_wait_for 'ready$'
    tmux_keys -l 'tfrunner --show-folders --select env['
    tmux_keys Tab
    tmux_wait_for '--select env\\\[1\\\]'
    tmux_keys -l "> '$SCRATCH/shown'; echo finished-\$?"
    tmux_keys Enter
    tmux_wait_for 'finished-0' 30
    [ "$(cut -f2 "$SCRATCH/shown")" = 'env[1]' ]
}
