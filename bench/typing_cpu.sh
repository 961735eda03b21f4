#!/usr/bin/env bash
# The real window's CPU per typed character, under Xvfb with software
# OpenGL, with 10,000 and 100,000 characters already in the Encrypt input
# (pasted through the clipboard), against an empty field.
#
#   bench/typing_cpu.sh [BUILD_DIR]   (CHARS=N to change how many are typed)
set -euo pipefail

build=${1:-build}
typed=${CHARS:-40}
command -v xclip >/dev/null || { echo "xclip is not installed" >&2; exit 2; }
source "$(dirname "$0")/window_lib.sh"

xdotool mousemove --window "$win" 41 120 click 1  # the Encrypt page
per_char() {
    local size=$1 before after
    xdotool mousemove --window "$win" 400 260 click 1 key ctrl+a Delete
    if [ "$size" -gt 0 ]; then
        head -c "$size" /dev/zero | tr '\0' 'q' | xclip -selection clipboard 2>/dev/null
        xdotool key ctrl+v
    fi
    sleep 1
    before=$(ticks)
    xdotool type --delay 50 "$(head -c "$typed" /dev/zero | tr '\0' 'x')"
    sleep 1
    after=$(ticks)
    awk -v b="$before" -v a="$after" -v hz="$hz" -v n="$typed" -v size="$size" 'BEGIN {
        printf "window CPU per typed character, %6d characters in the field   %5.1f ms\n", size, (a - b) * 1000 / hz / n
    }'
}
per_char 0
per_char 10000
per_char 100000
