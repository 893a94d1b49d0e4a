# bash completion for tfrunner                                      -*- shell-script -*-
#
# Installed as share/bash-completion/completions/tfrunner, where bash-completion loads it on
# first use; it can also be sourced directly (it needs nothing from bash-completion).

_tfrunner_long_options="--help --repo-url --branch --working-dir --plan-only --apply --destroy
    --vars-file --auto-approve --cleanup --folder-indexes --create-env --launcher --select
    --changed --changed-since --show-folders --confirm --jobs --json-report"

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

# The value given on the line being completed for OPTION (prefixes and "=" forms included).
_tfrunner_given() {
    local wanted="$1" i word value=""
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
        ((i == COMP_CWORD)) && continue
        word="${COMP_WORDS[i]}"
        [[ "$word" == --?* ]] || continue
        [[ "$(_tfrunner_resolve "${word%%=*}")" == "$wanted" ]] || continue
        if [[ "$word" == *=* ]]; then
            value="${word#*=}"
        elif [[ "${COMP_WORDS[i + 1]}" == "=" ]]; then
            value="${COMP_WORDS[i + 2]}"
        else
            value="${COMP_WORDS[i + 1]}"
        fi
    done
    printf '%s' "$value"
}

# NAME's value in ./.env (KEY=VALUE lines, optional "export" and quotes), as tfrunner reads it.
_tfrunner_env_file() {
    local line value=""
    [[ -f .env && -r .env ]] || return
    while IFS= read -r line || [[ -n "$line" ]]; do
        [[ "$line" =~ ^[[:space:]]*(export[[:space:]]+)?$1[[:space:]]*=[[:space:]]*(.*)$ ]] || continue
        value="${BASH_REMATCH[2]%"${BASH_REMATCH[2]##*[![:space:]]}"}"
        [[ "$value" =~ ^\"(.*)\"$ || "$value" =~ ^\'(.*)\'$ ]] && value="${BASH_REMATCH[1]}"
    done < .env
    printf '%s' "$value"
}

# The first setting found: the command line, then .env, then the environment.
_tfrunner_setting() {
    local value
    value="$(_tfrunner_given "$1")"
    [[ -z "$value" ]] && value="$(_tfrunner_env_file "$2")"
    [[ -z "$value" ]] && value="${!2}"
    printf '%s' "$value"
}

# The Terraform folders of the existing clone into _tfrunner_folder_names, the way tfrunner
# finds them (directories that directly hold *.tf or *.tfvars files, below the clone's top).
# Only the file system is read: no git, no network.
_tfrunner_folders() {
    local working_dir url name clone
    _tfrunner_folder_names=()
    working_dir="$(_tfrunner_setting --working-dir WORKING_DIR)"
    working_dir="${working_dir:-/tmp/terraform-project}"
    [[ "$working_dir" == "~/"* ]] && working_dir="$HOME/${working_dir#"~/"}"
    url="$(_tfrunner_setting --repo-url REPO_URL)"
    local -a clones=() dirs=()
    if [[ -n "$url" ]]; then
        name="${url##*/}"
        [[ "$url" == *.git ]] && name="${name//.git/}"
        clones=("${working_dir%/}/$name")
    else
        for clone in "${working_dir%/}"/*/; do clones+=("${clone%/}"); done
    fi
    for clone in "${clones[@]}"; do
        [[ -e "$clone/.git" ]] || continue
        mapfile -d '' -t dirs < <(find "$clone" -mindepth 2 -path "$clone/.git" -prune -o \
            ! -type d \( -name '*.tf' -o -name '*.tfvars' \) -printf '%h\0' 2>/dev/null |
            sort -zu)
        _tfrunner_folder_names+=("${dirs[@]#"$clone"/}")
    done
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
        --json-report)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        --jobs)
            mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 16" -- "$cur")
            ;;
        --select)
            local name
            _tfrunner_folders
            for name in "${_tfrunner_folder_names[@]}"; do
                [[ "$name" == "$cur"* ]] || continue
                printf -v name '%q' "$name"
                COMPREPLY+=("$name")
            done
            ;;
        --repo-url | --branch | --folder-indexes | --changed-since)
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
