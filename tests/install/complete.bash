# Completes command lines with the installed bash completion, loaded the way
# an interactive shell loads it: bash-completion's own loader, looking in
# XDG_DATA_DIRS. Reads lines such as "tess encrypt --cipher=<ch>", where
# <...> is the word under the cursor at the end of the line, and prints
# "LINE => the offered words, sorted".
# usage: bash --norc --noprofile complete.bash DEST < cases
export XDG_DATA_DIRS=$1/usr/share
. /usr/share/bash-completion/bash_completion
__load_completion tess
spec=$(complete -p tess 2>/dev/null) || { echo "FAIL: bash-completion found no completion for tess"; exit 1; }
func=${spec#*-F }
func=${func%% *}

while IFS= read -r case_line; do
    typed=${case_line/<}
    typed=${typed%>}
    # Words as readline splits them: at blanks, and "=" on its own, as
    # COMP_WORDBREAKS says.
    read -ra words <<<"${typed//=/ = }"
    [[ $typed == *[[:blank:]=] ]] && words+=("")
    [[ $typed == *= ]] && unset 'words[-1]'
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$typed
    COMP_POINT=${#typed}
    COMPREPLY=()
    "$func" tess "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s => %s\n' "$case_line" "$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u | paste -sd ' ')"
done
