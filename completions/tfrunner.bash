# bash completion for tfrunner                                      -*- shell-script -*-
#
# Installed as share/bash-completion/completions/tfrunner, where bash-completion loads it on
# first use; it can also be sourced directly (it needs nothing from bash-completion).

_tfrunner_long_options="--help --repo-url --branch --working-dir --plan-only --apply --destroy
    --vars-file --auto-approve --cleanup --folder-indexes --create-env --launcher --select
    --changed --changed-since --show-folders --confirm --jobs --json-report
    --include-dependencies --pipeline --check --version --no-color --detailed-exitcode
    --backend-config --tfvars --create-workspace --review --approve-digest --pipeline-review
    --markdown --gitlab-report --checkout --commit --select-exact --wait-lock --terraform-version
    --gitlab-image --tfrunner-install --github-secret --output-limit --spool-dir
    --remove-local-state --fail-on-lost-output --force-color"

# Options older than the rest: a prefix one of them takes keeps naming it.
_tfrunner_original_options="--help --repo-url --branch --working-dir --plan-only --apply
    --destroy --vars-file --auto-approve --cleanup --folder-indexes --create-env --launcher"

# The newest options: a prefix they share with an older one names the older one.
_tfrunner_newest_options="--checkout --commit --select-exact --wait-lock --terraform-version
    --gitlab-image --tfrunner-install --github-secret --create-workspace --review
    --approve-digest --pipeline-review --markdown --gitlab-report --output-limit --spool-dir
    --remove-local-state --fail-on-lost-output --force-color"

# The long option that WORD names, also as an unambiguous prefix ("--work" is --working-dir),
# as tfrunner itself reads it; nothing when it names none or several.
_tfrunner_resolve() {
    local word="$1" option match="" set
    for option in $_tfrunner_long_options; do
        [[ "$option" == "$word" ]] && { echo "$option"; return; }
    done
    # First among the original options, then among all but the newest, then among all.
    local older="" newest=" ${_tfrunner_newest_options//$'\n'/ } "
    for option in $_tfrunner_long_options; do
        [[ "$newest" == *" $option "* ]] || older+=" $option"
    done
    for set in "$_tfrunner_original_options" "$older" "$_tfrunner_long_options"; do
        match=""
        for option in $set; do
            if [[ "$option" == "$word"* ]]; then
                [[ -n "$match" ]] && return
                match="$option"
            fi
        done
        [[ -n "$match" ]] && break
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

# NAME's value in ./.env as tfrunner reads it: KEY=VALUE lines, an optional "export", the last
# one counts; 'single quotes' literal, "double quotes" with \n, \" and \\, and after an
# unquoted value (or a closing quote) " #" starts a comment. Lines it rejects are skipped.
_tfrunner_env_file() {
    local line raw rest out value="" i c closed
    [[ -f .env && -r .env ]] || return
    while IFS= read -r line || [[ -n "$line" ]]; do
        [[ "$line" =~ ^[[:space:]]*(export[[:space:]]+)?$1[[:space:]]*=(.*)$ ]] || continue
        raw="${BASH_REMATCH[2]}"
        raw="${raw#"${raw%%[![:space:]]*}"}"
        raw="${raw%"${raw##*[![:space:]]}"}"
        if [[ "$raw" == \'* ]]; then
            [[ "$raw" =~ ^\'([^\']*)\'[[:space:]]*(#.*)?$ ]] || continue
            value="${BASH_REMATCH[1]}"
        elif [[ "$raw" == \"* ]]; then
            out="" closed=""
            for ((i = 1; i < ${#raw}; i++)); do
                c="${raw:i:1}"
                if [[ "$c" == '"' ]]; then closed=$i; break; fi
                if [[ "$c" == '\' ]] && ((i + 1 < ${#raw})); then
                    case "${raw:i+1:1}" in
                        n) out+=$'\n'; ((i++)); continue ;;
                        '"' | '\') out+="${raw:i+1:1}"; ((i++)); continue ;;
                    esac
                fi
                out+="$c"
            done
            [[ -n "$closed" ]] || continue
            rest="${raw:closed+1}"
            rest="${rest#"${rest%%[![:space:]]*}"}"
            [[ -z "$rest" || "$rest" == \#* ]] || continue
            value="$out"
        else
            raw="${raw%%[[:space:]]#*}"
            value="${raw%"${raw##*[![:space:]]}"}"
        fi
    done < .env
    printf '%s' "$value"
}

# The first setting found, as tfrunner looks: the command line, then the environment (a
# variable that is set wins over .env, as .env never replaces one), then .env.
_tfrunner_setting() {
    local value
    value="$(_tfrunner_given "$1")"
    if [[ -z "$value" ]]; then
        if [[ -n "${!2+set}" ]]; then
            value="${!2}"
        else
            value="$(_tfrunner_env_file "$2")"
        fi
    fi
    printf '%s' "$value"
}

# NAME as a --select pattern that matches it alone: fnmatch's special characters escaped.
_tfrunner_pattern_of() {
    local escaped="${1//\\/\\\\}"
    escaped="${escaped//\*/\\*}"
    escaped="${escaped//\?/\\?}"
    escaped="${escaped//\[/\\[}"
    escaped="${escaped//\]/\\]}"
    printf '%s' "$escaped"
}

# The existing clones the completion reads, into _tfrunner_clones: the one the repository URL
# names (as tfrunner names it), else every clone in the working directory.
_tfrunner_find_clones() {
    local working_dir url name clone
    _tfrunner_clones=()
    working_dir="$(_tfrunner_setting --working-dir WORKING_DIR)"
    working_dir="${working_dir:-/tmp/terraform-project}"  # taken as it is: no "~" expanded
    url="$(_tfrunner_setting --repo-url REPO_URL)"
    local -a found=()
    if [[ -n "$url" ]]; then
        name="${url##*/}"
        [[ "$url" == *.git ]] && name="${name//.git/}"
        found=("${working_dir%/}/$name")
    else
        for clone in "${working_dir%/}"/*/; do found+=("${clone%/}"); done
    fi
    for clone in "${found[@]}"; do
        [[ -e "$clone/.git" ]] && _tfrunner_clones+=("$clone")
    done
}

# The Terraform folders of the existing clone into _tfrunner_folder_names, the way tfrunner
# finds them (directories that directly hold *.tf or *.tfvars files, below the clone's top).
# Only the file system is read: no git, no network.
_tfrunner_folders() {
    local clone
    _tfrunner_folder_names=()
    local -a dirs=()
    _tfrunner_find_clones
    for clone in "${_tfrunner_clones[@]}"; do
        mapfile -d '' -t dirs < <(find "$clone" -mindepth 2 -path "$clone/.git" -prune -o \
            ! -type d \( -name '*.tf' -o -name '*.tfvars' \) -printf '%h\0' 2>/dev/null |
            sort -zu)
        _tfrunner_folder_names+=("${dirs[@]#"$clone"/}")
    done
}

# The files of the existing clone whose path from its top starts with $1, for --backend-config
# and --tfvars, which are looked up from each folder up to the clone's top.
_tfrunner_clone_files() {
    local clone name
    _tfrunner_find_clones
    for clone in "${_tfrunner_clones[@]}"; do
        find "$clone" -mindepth 1 \( -name .git -o -name .terraform \) -prune -o -type f \
            -printf '%P\n' 2>/dev/null
    done | sort -u | while IFS= read -r name; do
        [[ "$name" == "$1"* ]] && printf '%s\n' "$name"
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
        # An optional value is only ever written after "=": the next word is not its.
        [[ "$(_tfrunner_resolve "$option")" == --wait-lock ]] && option=""
    fi
    [[ -n "$option" ]] && option="$(_tfrunner_resolve "$option")"

    COMPREPLY=()
    case "$option" in
        --vars-file)
            # The path is taken relative to each Terraform folder; files here are the best guess.
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        --backend-config | --tfvars)
            # Files under the clone, as each folder's lookup reaches them; KEY=VALUE is typed.
            mapfile -t COMPREPLY < <(_tfrunner_clone_files "$cur")
            ;;
        --working-dir | --checkout | --spool-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            ;;
        --json-report | --check | --approve-digest | --markdown | --gitlab-report)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        --jobs)
            mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 16" -- "$cur")
            ;;
        --pipeline)
            mapfile -t COMPREPLY < <(compgen -W "gitlab github" -- "$cur")
            ;;
        --select)
            # Each name escaped for fnmatch, then for the shell: the word selects that folder
            # and no other, whatever characters its name holds.
            local name quoted
            _tfrunner_folders
            for name in "${_tfrunner_folder_names[@]}"; do
                printf -v quoted '%q' "$(_tfrunner_pattern_of "$name")"
                [[ "$quoted" == "$cur"* || "$name" == "$cur"* ]] || continue
                COMPREPLY+=("$quoted")
            done
            ;;
        --select-exact)
            # The names as they are: nothing in them is a pattern here.
            local name quoted
            _tfrunner_folders
            for name in "${_tfrunner_folder_names[@]}"; do
                printf -v quoted '%q' "$name"
                [[ "$quoted" == "$cur"* || "$name" == "$cur"* ]] || continue
                COMPREPLY+=("$quoted")
            done
            ;;
        --repo-url | --branch | --folder-indexes | --changed-since | --commit | \
            --wait-lock | --terraform-version | --gitlab-image | --tfrunner-install | \
            --github-secret)
            ;;  # values only the operator knows
        *)
            # No positional arguments: every other word is an option.
            mapfile -t COMPREPLY < <(compgen -W "-h -L -V $_tfrunner_long_options" -- "$cur")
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
