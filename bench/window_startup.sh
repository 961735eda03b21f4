#!/usr/bin/env bash
# The window's start-up against an empty GLFW window with an OpenGL context
# (bench/empty_window.c), under the same Xvfb and Mesa: exec to the first
# frame shown, and the resident memory right after it. Runs alternate
# between the two; medians are printed.
#
#   bench/window_startup.sh [BUILD_DIR]   (RUNS=N to change the count)
set -euo pipefail

build=${1:-build}
runs=${RUNS:-7}
for program in "$build/tessara" "$build/empty_window"; do
    [[ -x $program ]] || { echo "$program is missing (make bench builds it)" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 2; }

work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=":$(timeout 10 head -n 1 "$work/display")"

# One start: milliseconds from exec to the first frame, and KiB resident then.
start_once() {
    local program=$1 log="$work/log" begin pid shown rss
    : >"$log"
    begin=$(date +%s%N)
    TESSARA_FIRST_FRAME=1 "$program" 2>"$log" >/dev/null &
    pid=$!
    for _ in $(seq 300); do
        grep -q '^first frame at ' "$log" && break
        sleep 0.02
    done
    shown=$(sed -n 's/^first frame at //p' "$log")
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    [ -n "$shown" ] || { echo "$program showed no frame" >&2; exit 1; }
    echo "$(( (shown - begin) / 1000000 )) $rss"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/ours"
: >"$work/empty"
for _ in $(seq "$runs"); do
    start_once "$build/tessara" >>"$work/ours"
    start_once "$build/empty_window" >>"$work/empty"
done
ours_ms=$(cut -d' ' -f1 "$work/ours" | median)
empty_ms=$(cut -d' ' -f1 "$work/empty" | median)
ours_kib=$(cut -d' ' -f2 "$work/ours" | median)
empty_kib=$(cut -d' ' -f2 "$work/empty" | median)
awk -v o="$ours_ms" -v e="$empty_ms" -v ok="$ours_kib" -v ek="$empty_kib" 'BEGIN {
    printf "window start, exec to first frame   tessara %6.0f ms   empty window %6.0f ms   difference %+5.0f ms\n", o, e, o - e
    printf "window RSS after the first frame    tessara %6.1f MiB  empty window %6.1f MiB  difference %+5.1f MiB\n", ok / 1024, ek / 1024, (ok - ek) / 1024
}'
