# Completes command lines with the installed zsh completion in a real
# interactive zsh (on a pseudo-terminal), found through fpath by compinit.
# Every word the completion system is handed is written to a file; a
# function run after each completion marks its end. Reads and prints lines
# as complete.bash does.
# usage: zsh -f complete.zsh FUNCTION_DIR < cases
zmodload zsh/zpty
dir=$1
out=$(mktemp)
# compinit's dump goes to a file of our own: given /dev/null, zsh replaces
# the device with a regular file when it writes the dump.
dump=$(mktemp)
trap 'rm -f $out $dump' EXIT
zpty -b z zsh -f -i
zpty -w z "PS1='> '; LISTMAX=100000; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D -d ${(q)dump}"
zpty -w z "compadd() { if (( \${@[(I)-[OAD]*]} )); then builtin compadd \"\$@\"; return; fi; local -a found; builtin compadd -O found \"\$@\"; print -rl -- \$found >> ${(q)out}; builtin compadd \"\$@\"; }"
zpty -w z "_case_done() { print -r -- '<<done>>' >> ${(q)out}; }"
zpty -w z "_case_complete() { comppostfuncs=(_case_done); _main_complete; }; zle -C case-complete list-choices _case_complete; bindkey '^T' case-complete"
while zpty -rt z chunk 2>/dev/null; do :; done
local -a offered
while IFS= read -r case_line; do
    typed=${${case_line/<}%>}
    : >$out
    zpty -w -n z "$typed"$'\x14'
    # Waits for the completion to finish, not for a time: the bound is only
    # there so a broken completion ends the test.
    for i in {1..600}; do grep -q '<<done>>' $out && break; sleep 0.05; done
    grep -q '<<done>>' $out || { print -r -- "$case_line => (no completion ran)"; continue; }
    offered=(${(f)"$(grep -v -e '<<done>>' -e '^$' $out)"})
    offered=(${(ou)offered})
    print -r -- "$case_line => ${(j: :)offered}"
    zpty -w -n z $'\x15'
    while zpty -rt z chunk 2>/dev/null; do :; done
done
zpty -d z
