# What the whole-process benchmarks share: a command's seconds, and the median ratio of two
# commands run in turn (A B A B ...), so that a machine whose speed drifts moves both alike.
#   source bench/pairs.bash

# seconds COMMAND...: the wall seconds the command took (its output thrown away).
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

# median NUMBERS...: the middle one (the lower middle for an even count).
median() {
    printf '%s\n' "$@" | sort -g | sed -n "$(((${#} + 1) / 2))p"
}

# paired_ratio PAIRS A_FUNCTION B_FUNCTION: runs A and B in turn PAIRS times; sets PAIR_A and
# PAIR_B (the median seconds of each), PAIR_RATIO (the median of the pairs' A/B ratios) and
# PAIR_DIFF (the median of the pairs' A-B seconds).
paired_ratio() {
    local pairs="$1" a="$2" b="$3" i ta tb
    local as=() bs=() ratios=() diffs=()
    for ((i = 0; i < pairs; i++)); do
        ta="$(seconds "$a")"
        tb="$(seconds "$b")"
        as+=("$ta")
        bs+=("$tb")
        ratios+=("$(echo "$ta / $tb" | bc -l)")
        diffs+=("$(echo "$ta - $tb" | bc -l)")
    done
    PAIR_A="$(median "${as[@]}")"
    PAIR_B="$(median "${bs[@]}")"
    PAIR_RATIO="$(median "${ratios[@]}")"
    PAIR_DIFF="$(median "${diffs[@]}")"
}
