# bash completion for tfrunner                                      -*- shell-script -*-
#
# Installed as share/bash-completion/completions/tfrunner, where bash-completion loads it on
# first use; it can also be sourced directly (it needs nothing from bash-completion).

_tfrunner_long_options="--help --repo-url --branch --working-dir --plan-only --apply --destroy
    --vars-file --auto-approve --cleanup --folder-indexes --create-env --launcher --confirm"

# The long option that WORD names, also as an unambiguous prefix ("--work" is --working-dir),
# as tfrunner itself reads it; nothing when it names none or several.
_tfrunner_resolve() {
    local word="$1" option match=""
    for option in $_tfrunner_long_options; do
        [[ "$option" == "$word" ]] && { echo "$option"; return; }
        if [[ "$option" == "$word"* ]]; then
            [[ -n "$match" ]] && return
            match="$option"
        fi
    done
    [[ "$word" == --?* ]] && echo "$match"
}

_tfrunner() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local prev=""
    ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"

    # The option whose value is being typed. "--opt=value" arrives as "--opt", "=", "value"
    # when "=" is in COMP_WORDBREAKS (bash's default), else as one word.
    local option="" prefix=""
    if [[ "$prev" == "=" ]] && ((COMP_CWORD > 1)); then
        option="${COMP_WORDS[COMP_CWORD - 2]}"
    elif [[ "$cur" == "=" ]]; then
        option="$prev"
        cur=""
    elif [[ "$cur" == --*=* ]]; then
        option="${cur%%=*}"
        prefix="${option}="
        cur="${cur#*=}"
    elif [[ "$prev" == --?* ]]; then
        option="$prev"
    fi
    [[ -n "$option" ]] && option="$(_tfrunner_resolve "$option")"

    COMPREPLY=()
    case "$option" in
        --vars-file)
            # The path is taken relative to each Terraform folder; files here are the best guess.
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        --working-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            ;;
        --repo-url | --branch | --folder-indexes)
            ;;  # values only the operator knows
        *)
            # No positional arguments: every other word is an option.
            mapfile -t COMPREPLY < <(compgen -W "-h -L $_tfrunner_long_options" -- "$cur")
            return 0
            ;;
    esac
    if [[ -n "$prefix" ]]; then
        local i
        for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]="$prefix${COMPREPLY[i]}"; done
    fi
    return 0
}

complete -F _tfrunner tfrunner
