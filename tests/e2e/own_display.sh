# Sourced by the window tests: an Xvfb of their own, on a display it picks
# itself and names on a descriptor once it accepts connections, so neither
# another X server starting at the same time nor a fixed wait can get in the
# way. Sets DISPLAY and $work (a scratch folder); at exit the server, the
# process in $app and the folder go.
work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
display=$(timeout 10 head -n 1 "$work/display")
[ -n "$display" ] || { echo "FAIL: Xvfb named no display"; exit 1; }
export DISPLAY=":$display"
