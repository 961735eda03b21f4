# Sourced by the window tests, with $binary set: starts the window under an X
# server of its own and sets $window, $app and DISPLAY; its output goes to
# /tmp/tessara-e2e.$$.log. At exit the window and the server go.
#
# Xvfb picks a free display itself and names it on the descriptor once it
# accepts connections, so there is neither a race for the number nor a wait.
# When other X servers start and stop beside this one (a parallel test run),
# the window has now and then been refused the display it was given; a fresh
# server is then tried, up to three times.
fifo_dir=$(mktemp -d)
xvfb=""
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$fifo_dir"
}
trap cleanup EXIT

start_window() {
    rm -f "$fifo_dir/display"
    mkfifo "$fifo_dir/display"
    Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
    xvfb=$!
    display=$(timeout 10 head -n 1 "$fifo_dir/display")
    [ -n "$display" ] || { echo "Xvfb named no display"; return 1; }
    export DISPLAY=":$display"
    "$binary" >/tmp/tessara-e2e.$$.log 2>&1 &
    app=$!
    window=""
    for i in $(seq 100); do
        window=$(xdotool search --name "Tessara — Military-Grade Crypto Toolkit" 2>/dev/null | head -n 1)
        [ -n "$window" ] && return 0
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    echo "no window on :$display: $(cat /tmp/tessara-e2e.$$.log)"
    kill "$app" "$xvfb" 2>/dev/null
    wait "$app" "$xvfb" 2>/dev/null
    app="" xvfb=""
    return 1
}

window=""
for attempt in 1 2 3; do
    start_window && break
done
[ -n "$window" ] || { echo "FAIL: no window titled 'Tessara — Military-Grade Crypto Toolkit'"; exit 1; }
