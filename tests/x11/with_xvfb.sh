#!/bin/sh
# Runs a program with DISPLAY set to an Xvfb of its own, which ends with it.
# Exits 77 (skipped) without Xvfb.
set -u
command -v Xvfb >/dev/null 2>&1 || { echo "skip: Xvfb not installed"; exit 77; }
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/display"
# Xvfb picks a free display itself and names it once it accepts connections.
# XVFB_SCREEN: a larger screen for a test whose windows need one (a file dialog).
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-640x480x24}" -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$fifo_dir"' EXIT
display=$(timeout 10 head -n 1 "$fifo_dir/display")
[ -n "$display" ] || { echo "FAIL: Xvfb named no display"; exit 1; }
DISPLAY=":$display" "$@"
