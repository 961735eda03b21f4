#!/usr/bin/env bash
# One envelope seal (Argon2id 64 MiB, 3 passes, 4 lanes, then AES-256-GCM over
# 1 KiB) against the argon2 tool deriving a key with the same parameters, as
# whole processes. Prints both means and the ratio ours/peer.
#
#   bench/envelope_vs_argon2.sh [path/to/bench_envelope]   (RUNS=N to change the count)
set -euo pipefail

bin=${1:-build/bench_envelope}
runs=${RUNS:-5}

if [[ ! -x $bin ]]; then
    echo "usage: $0 path/to/bench_envelope   (build it first: ninja -C build bench_envelope)" >&2
    exit 2
fi
if ! command -v argon2 >/dev/null; then
    echo "the argon2 tool is not installed (Debian package argon2)" >&2
    exit 2
fi
if [[ ! $runs =~ ^[1-9][0-9]*$ ]]; then
    echo "RUNS must be a positive number" >&2
    exit 2
fi

ours="$(printf '%q' "$bin") --seal 1"
peer="printf %s 'Bench Pass 1' | argon2 bench-salt-0123456789abcdefghijk -id -t 3 -k 65536 -p 4 -l 32 -r >/dev/null"

mean_with_hyperfine() {
    local json
    json=$(mktemp)
    hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$json" \
        --command-name ours "$ours" --command-name argon2 "$peer" >&2
    # Means in seconds, in command order.
    grep -o '"mean": *[0-9.eE+-]*' "$json" | sed 's/.*: *//'
    rm -f "$json"
}

mean_with_loop() {
    local cmd start end
    for cmd in "$ours" "$peer"; do
        bash -c "$cmd" >/dev/null  # warm-up
        start=$(date +%s%N)
        for ((i = 0; i < runs; i++)); do bash -c "$cmd" >/dev/null; done
        end=$(date +%s%N)
        awk -v ns=$((end - start)) -v n="$runs" 'BEGIN { printf "%.6f\n", ns / n / 1e9 }'
    done
}

if command -v hyperfine >/dev/null; then
    means=$(mean_with_hyperfine)
else
    echo "hyperfine not found; timing $runs runs of each with a shell loop" >&2
    means=$(mean_with_loop)
fi

read -r ours_mean peer_mean < <(echo $means)
awk -v a="$ours_mean" -v b="$peer_mean" 'BEGIN {
    printf "seal (ours)          %8.1f ms\n", a * 1000
    printf "argon2 tool (peer)   %8.1f ms\n", b * 1000
    printf "ratio ours/peer      %8.2f\n", a / b
}'
