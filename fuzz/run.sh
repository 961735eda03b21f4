#!/bin/sh
# Runs every fuzz target for a while (FUZZ_SECONDS, default 30) on a fresh corpus.
set -eu
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
for target in "$build"/fuzz_*; do
    [ -x "$target" ] || continue
    corpus="$build/corpus/$(basename "$target")"
    mkdir -p "$corpus"
    # Real keys as seeds, so the fuzzer starts inside the DER parsers.
    if [ "$(basename "$target")" = fuzz_keys ] && [ -z "$(ls -A "$corpus")" ] && command -v openssl >/dev/null; then
        openssl genpkey -algorithm ed25519 -out "$corpus/ed25519.pem" 2>/dev/null
        openssl pkey -in "$corpus/ed25519.pem" -pubout -out "$corpus/ed25519.pub" 2>/dev/null
        openssl genrsa -traditional -out "$corpus/rsa.pem" 1024 2>/dev/null
        openssl rsa -in "$corpus/rsa.pem" -RSAPublicKey_out -out "$corpus/rsa.pub" 2>/dev/null
    fi
    echo "== $(basename "$target") for ${seconds}s"
    "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus"
done
