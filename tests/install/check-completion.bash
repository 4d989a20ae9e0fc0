#!/usr/bin/env bash
# Drives the installed bash completion of ombrel-cli as bash would on Tab, and
# checks that it offers every command and every option that ombrel-cli's own
# help names.   check-completion.bash PREFIX
set -euo pipefail
prefix=$1
cli=$prefix/bin/ombrel-cli
source /usr/share/bash-completion/bash_completion
source "$prefix/share/bash-completion/completions/ombrel-cli"

complete_line() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _ombrel_cli ombrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}

failed=0
offers() { # LINE WORD
    local offered
    offered=$(complete_line "$1")
    if ! grep -qx -- "$2" <<<"$offered"; then
        echo "completion of '$1' does not offer $2" >&2
        failed=1
    fi
}

commands=$("$cli" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[[ -n $commands ]] || { echo "no command in ombrel-cli --help" >&2; exit 1; }
for command in $commands; do
    offers "ombrel-cli " "$command"
    for option in $("$cli" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        offers "ombrel-cli $command --" "$option"
    done
done
for action in add rename delete; do offers "ombrel-cli group " "$action"; done
for action in list add show rename delete export; do offers "ombrel-cli note " "$action"; done
offers "ombrel-cli ver" verify
exit $failed
