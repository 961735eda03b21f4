#!/bin/sh
# Every benchmark against its peer, printed as ratios (ours / peer).
set -eu
build=${1:-build}
here=$(dirname "$0")
echo "== Envelope: seal and open (tess) vs the argon2 tool deriving the same key"
bash "$here/envelope_vs_argon2.sh" "$build"
echo
echo "== Envelope: a large text through tess (memory and time)"
bash "$here/large_text.sh" "$build"
echo
echo "== Envelope: seal and open in process (Google Benchmark)"
"$build/bench_envelope" --benchmark_min_time=2
echo
echo "== HMAC: tess hmac vs openssl dgst -hmac"
bash "$here/hmac_vs_openssl.sh" "$build"
echo
echo "== Passwords: bcrypt vs python3-bcrypt, Argon2id vs the argon2 command"
bash "$here/passwords_vs_peers.sh" "$build"
echo
echo "== Files: fingerprint vs sha256sum and openssl, wipe vs shred"
bash "$here/files_vs_peers.sh" "$build"
echo
echo "== TOTP: the window's CPU while the countdown runs"
bash "$here/totp_countdown.sh" "$build"
echo
echo "== Window: frame time with 100 KB in a field (headless; update and render, no OpenGL)"
"$build/bench_frames" --benchmark_min_time=0.2
echo
echo "== Window: CPU per typed character in the real window (Xvfb, software OpenGL)"
bash "$here/typing_cpu.sh" "$build"
echo
echo "== Keys: RSA generation vs openssl genpkey, Ed25519 vs openssl speed"
"$build/bench_keys"
