#!/usr/bin/env bash
# One envelope seal and one open, each a whole `tess` process (Argon2id 64 MiB,
# 3 passes, 4 lanes, then the cipher), against the argon2 tool deriving a key
# with the same parameters. Prints the means and the ratios ours/peer.
#
#   bench/envelope_vs_argon2.sh [BUILD_DIR]   (RUNS=N to change the count)
set -euo pipefail

build=${1:-build}
tess=$build/tess
runs=${RUNS:-5}

if [[ ! -x $tess ]]; then
    echo "usage: $0 BUILD_DIR   (build tess first: make build)" >&2
    exit 2
fi
for tool in argon2 hyperfine; do
    command -v "$tool" >/dev/null || { echo "the $tool tool is not installed" >&2; exit 2; }
done
if [[ ! $runs =~ ^[1-9][0-9]*$ ]]; then
    echo "RUNS must be a positive number" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Bench Pass 1' >"$work/pass"
head -c 1024 /dev/zero | tr '\0' 'x' >"$work/plain"
"$tess" encrypt --passphrase-file "$work/pass" <"$work/plain" >"$work/envelope"

q() { printf '%q' "$1"; }
seal="$(q "$tess") encrypt --passphrase-file $(q "$work/pass") <$(q "$work/plain") >/dev/null"
open="$(q "$tess") decrypt --passphrase-file $(q "$work/pass") <$(q "$work/envelope") >/dev/null"
peer="argon2 bench-salt-0123456789abcdefghijk -id -t 3 -k 65536 -p 4 -l 32 -r <$(q "$work/pass") >/dev/null"

json="$work/times.json"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$json" \
    --command-name seal "$seal" --command-name open "$open" --command-name argon2 "$peer" >&2
# Means in seconds, in command order.
read -r seal_mean open_mean peer_mean < <(grep -o '"mean": *[0-9.eE+-]*' "$json" | sed 's/.*: *//' | tr '\n' ' '; echo)
awk -v s="$seal_mean" -v o="$open_mean" -v p="$peer_mean" 'BEGIN {
    printf "seal_envelope (tess encrypt)   %8.1f ms   ours/peer %5.2f\n", s * 1000, s / p
    printf "open_envelope (tess decrypt)   %8.1f ms   ours/peer %5.2f\n", o * 1000, o / p
    printf "argon2 tool, same key (peer)   %8.1f ms\n", p * 1000
}'
