# Sourced by the benchmarks that run the real window under Xvfb (software
# OpenGL): starts both, sets DISPLAY, $app (the window's pid) and $win (its
# X id), and cleans up on exit. Needs $build.
window=$build/tessara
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

# CPU ticks the window has used so far, user and system.
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
