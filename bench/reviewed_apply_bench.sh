#!/usr/bin/env bash
# 16 folders in 4 waves (each folder of a wave after one of the wave before), applied with the
# real terraform at --jobs 8: --apply --review answered "yes" as soon as it asks, against
# --apply --auto-approve, by the same program in the same run, each on a fresh clone and
# state. No apply changes an output, so each dependant's new plan is the approved one and no
# second question comes. Goal: at most 1.2. Then --confirm folder by folder (--jobs 1): the
# number of questions (16 against 1) and the wall time.
# A terminal comes from tmux, which answers each question when the pane shows it.
#   bench/reviewed_apply_bench.sh [TFRUNNER]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
tfrunner="${1:-$source_dir/build/tfrunner}"
for tool in terraform tmux bc; do
    command -v "$tool" >/dev/null || { echo "reviewed_apply_bench: $tool is not installed" >&2; exit 1; }
done
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tfrunner-reviewed-apply-bench.XXXXXX")"
socket="tfrunner-reviewed-apply-bench-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT

mkdir -p "$scratch/src" "$scratch/rec"
for wave in 1 2 3 4; do
    for i in 1 2 3 4; do
        dir="$scratch/src/w$wave-$i"
        mkdir -p "$dir"
        printf 'resource "terraform_data" "a" {\n  input = "w%s-%s"\n}\n' "$wave" "$i" >"$dir/main.tf"
        [ "$wave" -eq 1 ] || printf 'w%s-%s\n' "$((wave - 1))" "$i" >"$dir/.tfrunner-after"
    done
done
git -C "$scratch/src" init -q -b main
git -C "$scratch/src" add -A
git -C "$scratch/src" -c user.email=bench@example.com -c user.name=bench commit -qm bench
export HOSTRIG_PATH="$source_dir/tests/fixtures/bin/hostrig" FAKE_HOSTRIG_DIR="$scratch/rec"
export TF_IN_AUTOMATION=1 CHECKPOINT_DISABLE=1

# run NAME ARGS...: one run in a fresh working directory inside a tmux pane, every question
# answered "yes" once shown; prints the wall time and the number of questions.
run() {
    local name="$1" start end questions=0 shown
    shift
    local status_file="$scratch/$name.status"
    tmux -L "$socket" -f /dev/null new-session -d -x 200 -y 50 \
        "$tfrunner --repo-url $scratch/src --working-dir $scratch/ws-$name --select 'w*' $* \
            2>$scratch/$name.err; echo \$? >$status_file; sleep 600"
    start=$(date +%s.%N)
    while [ ! -e "$status_file" ]; do
        shown="$(tmux -L "$socket" capture-pane -p -J -S - | grep -c "Only 'yes' will be accepted" || true)"
        if [ "$shown" -gt "$questions" ]; then
            questions="$shown"
            tmux -L "$socket" send-keys yes Enter
        fi
        sleep 0.02
    done
    end=$(date +%s.%N)
    tmux -L "$socket" kill-server
    [ "$(cat "$status_file")" = 0 ] || { echo "$name failed:" >&2; cat "$scratch/$name.err" >&2; exit 1; }
    echo "$(echo "$end - $start" | bc -l) $questions"
}

read -r auto _ < <(run auto --apply --auto-approve --jobs 8)
read -r review review_questions < <(run review --apply --review --jobs 8)
read -r confirm confirm_questions < <(run confirm --apply --confirm)
grep -q "asking again" "$scratch/review.err" && { echo "a second question came" >&2; exit 1; }
printf '16 folders in 4 waves at --jobs 8: --apply --auto-approve %.2f s; --apply --review %.2f s (%s question), ratio %.2f (goal at most 1.2)\n' \
    "$auto" "$review" "$review_questions" "$(echo "$review / $auto" | bc -l)"
printf 'folder by folder with --confirm: %s questions, %.2f s; --review at --jobs 8: %s question, %.2f s\n' \
    "$confirm_questions" "$confirm" "$review_questions" "$review"
