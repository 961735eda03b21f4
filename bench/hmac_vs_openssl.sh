#!/usr/bin/env bash
# HMAC-SHA-256 over 1 MiB and over 64 bytes: `tess hmac` against
# `openssl dgst -hmac`, each a whole process. Prints the means and ours/peer.
#
#   bench/hmac_vs_openssl.sh [BUILD_DIR]   (RUNS=N to change the count)
set -euo pipefail

build=${1:-build}
tess=$build/tess
runs=${RUNS:-20}
[[ -x $tess ]] || { echo "usage: $0 BUILD_DIR   (build tess first: make build)" >&2; exit 2; }
for tool in openssl hyperfine; do
    command -v "$tool" >/dev/null || { echo "the $tool tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'bench-key' >"$work/key"
head -c 1048576 /dev/urandom >"$work/1MiB"
head -c 64 /dev/urandom >"$work/64B"

q() { printf '%q' "$1"; }
for size in 1MiB 64B; do
    ours="$(q "$tess") hmac --key-file $(q "$work/key") <$(q "$work/$size") >/dev/null"
    peer="openssl dgst -sha256 -hmac bench-key <$(q "$work/$size") >/dev/null"
    json="$work/$size.json"
    hyperfine --style basic --warmup 2 --runs "$runs" --export-json "$json" \
        --command-name ours "$ours" --command-name openssl "$peer" >&2
    read -r ours_mean peer_mean < <(grep -o '"mean": *[0-9.eE+-]*' "$json" | sed 's/.*: *//' | tr '\n' ' '; echo)
    awk -v o="$ours_mean" -v p="$peer_mean" -v s="$size" 'BEGIN {
        printf "HMAC-SHA-256 over %-5s  tess %7.1f ms   openssl dgst %7.1f ms   ours/peer %5.2f\n", s, o * 1000, p * 1000, o / p
    }'
done
