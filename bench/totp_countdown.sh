#!/usr/bin/env bash
# The window's CPU while the TOTP countdown runs (one frame a second) against
# the same window idle, under Xvfb with software OpenGL.
#
#   bench/totp_countdown.sh [BUILD_DIR]   (SECONDS_EACH=N to change the span)
set -euo pipefail

build=${1:-build}
window=$build/tessara
span=${SECONDS_EACH:-10}
[[ -x $window ]] || { echo "usage: $0 BUILD_DIR   (build the window first: make build)" >&2; exit 2; }
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
app=""
trap '[ -n "$app" ] && kill "$app" 2>/dev/null; kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=":$(timeout 10 head -n 1 "$work/display")"
"$window" >/dev/null 2>&1 &
app=$!
win=""
for _ in $(seq 100); do
    win=$(xdotool search --name "Tessara" 2>/dev/null | head -n 1) && [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1  # the first frames, before any click can land
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
cpu_percent() {
    local before after
    before=$(ticks)
    sleep "$span"
    after=$(ticks)
    awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$span" 'BEGIN { printf "%.2f", (a - b) * 100 / hz / s }'
}

xdotool mousemove --window "$win" 41 360 click 1  # the TOTP page
sleep 1
idle=$(cpu_percent)
xdotool mousemove --window "$win" 400 122 click 1 type 'JBSWY3DPEHPK3PXP'
xdotool key ctrl+Return
xdotool mousemove --window "$win" 880 700
sleep 1
counting=$(cpu_percent)
awk -v i="$idle" -v c="$counting" 'BEGIN {
    printf "window CPU, TOTP page idle            %6.2f %% of a core\n", i
    printf "window CPU, TOTP countdown running    %6.2f %% of a core (one frame a second)\n", c
}'
