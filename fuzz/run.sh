#!/bin/sh
# Runs every fuzz target for a while (FUZZ_SECONDS, default 30) on a fresh corpus.
set -eu
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
for target in "$build"/fuzz_*; do
    [ -x "$target" ] || continue
    corpus="$build/corpus/$(basename "$target")"
    mkdir -p "$corpus"
    echo "== $(basename "$target") for ${seconds}s"
    "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus"
done
