#!/usr/bin/env bash
# Whole files through tess: the fingerprint of a 1 GiB file against sha256sum
# and openssl dgst -sha256 (time and peak memory), and a secure wipe of
# 512 MiB against shred -n 3 -u.
#
#   bench/files_vs_peers.sh [BUILD_DIR]   (HASH_MIB, WIPE_MIB, RUNS to change them)
set -euo pipefail

build=${1:-build}
tess=$build/tess
hash_mib=${HASH_MIB:-1024}
wipe_mib=${WIPE_MIB:-512}
runs=${RUNS:-3}
[[ -x $tess ]] || { echo "usage: $0 BUILD_DIR   (build tess first: make build)" >&2; exit 2; }
for tool in hyperfine sha256sum openssl shred /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tessara-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c $((hash_mib * 1048576)) /dev/urandom >"$work/big"

q() { printf '%q' "$1"; }
json="$work/hash.json"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$json" \
    --command-name tess "$(q "$tess") fingerprint $(q "$work/big") >/dev/null" \
    --command-name sha256sum "sha256sum $(q "$work/big") >/dev/null" \
    --command-name openssl "openssl dgst -sha256 $(q "$work/big") >/dev/null" >&2
read -r ours sum ossl < <(grep -o '"mean": *[0-9.eE+-]*' "$json" | sed 's/.*: *//' | tr '\n' ' '; echo)
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
ours_kib=$(peak "$tess" fingerprint "$work/big")
sum_kib=$(peak sha256sum "$work/big")
ossl_kib=$(peak openssl dgst -sha256 "$work/big")
awk -v o="$ours" -v s="$sum" -v p="$ossl" -v mib="$hash_mib" -v ok="$ours_kib" -v sk="$sum_kib" -v pk="$ossl_kib" 'BEGIN {
    printf "fingerprint %d MiB   tess %6.2f s   sha256sum %6.2f s (ours/peer %4.2f)   openssl %6.2f s (ours/peer %4.2f)\n", mib, o, s, o / s, p, o / p
    printf "peak memory        tess %6.1f MiB   sha256sum %6.1f MiB   openssl %6.1f MiB\n", ok / 1024, sk / 1024, pk / 1024
}'
rm -f "$work/big"

# Each run wipes a fresh copy; the copy is made in the prepare step, not timed.
head -c $((wipe_mib * 1048576)) /dev/urandom >"$work/source"
json="$work/wipe.json"
hyperfine --style basic --runs "$runs" --export-json "$json" \
    --prepare "cp $(q "$work/source") $(q "$work/victim")" \
    --command-name tess "$(q "$tess") wipe --yes $(q "$work/victim") >/dev/null" \
    --command-name shred "shred -n 3 -u $(q "$work/victim")" >&2
read -r ours peer < <(grep -o '"mean": *[0-9.eE+-]*' "$json" | sed 's/.*: *//' | tr '\n' ' '; echo)
awk -v o="$ours" -v p="$peer" -v mib="$wipe_mib" 'BEGIN {
    printf "secure wipe %d MiB   tess %6.2f s   shred -n 3 -u %6.2f s   ours/peer %4.2f\n", mib, o, p, o / p
}'
