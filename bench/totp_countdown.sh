#!/usr/bin/env bash
# The window's CPU while the TOTP countdown runs (one frame a second) against
# the same window idle, under Xvfb with software OpenGL.
#
#   bench/totp_countdown.sh [BUILD_DIR]   (SECONDS_EACH=N to change the span)
set -euo pipefail

build=${1:-build}
span=${SECONDS_EACH:-10}
source "$(dirname "$0")/window_lib.sh"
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
