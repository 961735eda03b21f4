#!/usr/bin/env bash
# Password hashing as whole processes: bcrypt at cost 12 against
# python3-bcrypt, Argon2id (64 MiB, 3 passes, 4 lanes) against the argon2
# command. Prints the means and ours/peer.
#
#   bench/passwords_vs_peers.sh [BUILD_DIR]   (RUNS=N to change the count)
set -euo pipefail

build=${1:-build}
tess=$build/tess
runs=${RUNS:-5}
[[ -x $tess ]] || { echo "usage: $0 BUILD_DIR   (build tess first: make build)" >&2; exit 2; }
for tool in argon2 hyperfine /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Bench Password 1' >"$work/pw"

q() { printf '%q' "$1"; }
compare() {  # NAME OURS PEER
    local json="$work/$1.json"
    hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$json" \
        --command-name ours "$2" --command-name peer "$3" >&2
    read -r ours_mean peer_mean < <(grep -o '"mean": *[0-9.eE+-]*' "$json" | sed 's/.*: *//' | tr '\n' ' '; echo)
    awk -v o="$ours_mean" -v p="$peer_mean" -v n="$1" 'BEGIN {
        printf "%-34s ours %7.1f ms   peer %7.1f ms   ours/peer %5.2f\n", n, o * 1000, p * 1000, o / p
    }'
}
compare "bcrypt cost 12 (python3-bcrypt)" \
    "$(q "$tess") password hash --cost 12 --password-file $(q "$work/pw") >/dev/null" \
    "/usr/bin/python3 -c 'import bcrypt; bcrypt.hashpw(b\"Bench Password 1\", bcrypt.gensalt(12))'"
compare "Argon2id 64 MiB t3 p4 (argon2)" \
    "$(q "$tess") password hash --algo argon2id --password-file $(q "$work/pw") >/dev/null" \
    "argon2 bench-salt-0123456789 -id -t 3 -k 65536 -p 4 -l 32 -e <$(q "$work/pw") >/dev/null"
