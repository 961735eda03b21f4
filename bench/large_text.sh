#!/usr/bin/env bash
# Memory and time of tess encrypt and decrypt on a large text (default 100 MB):
# the resident memory beyond that of a one-byte run, as a multiple of the
# input, and the seconds each whole process takes.
#
#   bench/large_text.sh [BUILD_DIR]   (SIZE_MB=N to change the size)
set -euo pipefail

build=${1:-build}
tess=$build/tess
size_mb=${SIZE_MB:-100}
[[ -x $tess ]] || { echo "usage: $0 BUILD_DIR   (build tess first: make build)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Bench Pass 1' >"$work/pass"
head -c $((size_mb * 1000000)) /dev/urandom >"$work/plain"
printf 'x' >"$work/tiny"

# Peak resident KiB and seconds of one run: measure CMD INPUT OUTPUT
measure() {
    /usr/bin/time -f '%M %e' -o "$work/time" "$tess" "$1" --passphrase-file "$work/pass" <"$2" >"$3"
    cat "$work/time"
}
read -r base_kib _ < <(measure encrypt "$work/tiny" "$work/tiny.ct")
read -r seal_kib seal_s < <(measure encrypt "$work/plain" "$work/envelope")
read -r open_kib open_s < <(measure decrypt "$work/envelope" "$work/opened")
cmp -s "$work/plain" "$work/opened" || { echo "decrypt did not give the plaintext back" >&2; exit 1; }
in_kib=$((size_mb * 1000000 / 1024))
env_kib=$(($(stat -c %s "$work/envelope") / 1024))
awk -v b="$base_kib" -v s="$seal_kib" -v o="$open_kib" -v i="$in_kib" -v e="$env_kib" \
    -v ss="$seal_s" -v os="$open_s" -v mb="$size_mb" 'BEGIN {
    printf "tess encrypt %4d MB   %6.2f s   resident beyond a 1-byte run %5.2f x its input\n", mb, ss, (s - b) / i
    printf "tess decrypt %4d MB   %6.2f s   resident beyond a 1-byte run %5.2f x its input\n", mb, os, (o - b) / e
}'
