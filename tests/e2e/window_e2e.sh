#!/bin/sh
# The real window under Xvfb: it starts, its window is found by its title,
# shortcuts reach it, and it stays alive and asleep between events.
set -u
binary=$1
tess=${2:-}
close_window=${3:-}
drop_file=${4:-}
hung_owner=${5:-}
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool not installed"; exit 77; }
done

# Without a display the window cannot open: a failure status and the reason.
if err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$binary" 2>&1 >/dev/null); then
    echo "FAIL: started without a display"; exit 1
fi
case "$err" in *DISPLAY*) ;; *) echo "FAIL: no reason given without a display: '$err'"; exit 1;; esac

. "$(dirname "$0")/start_window.sh"

geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "900x720" ] || { echo "FAIL: window is $geometry, expected 900x720"; exit 1; }

xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --window "$window" ctrl+Return ctrl+l ctrl+Return
sleep 0.5
kill -0 "$app" 2>/dev/null || { echo "FAIL: the window died after the shortcuts"; cat /tmp/tessara-e2e.$$.log; exit 1; }

# Clicks the Copy button at X Y until the clipboard holds something (the
# result may still be on its way), and prints it.
copy_output() {
    printf '' | timeout 5 xclip -selection clipboard >/dev/null 2>&1
    copied=""
    for i in $(seq 50); do
        sleep 0.2
        timeout 5 xdotool mousemove --window "$window" "$1" "$2" click 1
        copied=$(timeout 5 xclip -selection clipboard -o 2>/dev/null || true)
        [ -n "$copied" ] && break
    done
    printf '%s' "$copied"
}

# Encrypt in the window with Ctrl+Enter, copy the line, and open it with tess.
if [ -n "$tess" ] && command -v xclip >/dev/null 2>&1; then
    xdotool mousemove --window "$window" 400 167 click 1 type 'Correct Horse 9'
    xdotool mousemove --window "$window" 500 250 click 1 type 'typed in the window'
    xdotool key ctrl+Return
    copied=$(copy_output 436 333)
    pass=$(mktemp)
    printf 'Correct Horse 9' >"$pass"
    plain=$(printf '%s' "$copied" | "$tess" decrypt --passphrase-file "$pass")
    rm -f "$pass"
    [ "$plain" = "typed in the window" ] || { echo "FAIL: window envelope '$copied' opened to '$plain'"; exit 1; }
    echo "round trip through the clipboard: ok"
fi

# A certificate dropped from a file manager fills the Certs page's path:
# inspected with Ctrl+Enter and copied, its report names its subject.
if [ -n "$drop_file" ] && command -v xclip >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1; then
    cert_dir=$(mktemp -d)
    cert="$cert_dir/dropped cert é.pem"
    openssl req -x509 -newkey ed25519 -nodes -keyout "$cert_dir/key" -out "$cert" -days 1 \
        -subj "/CN=dropped onto the window" 2>/dev/null
    xdotool mousemove --window "$window" 41 400 click 1
    sleep 0.3
    "$drop_file" "$window" 500 300 "$cert" || { echo "FAIL: the drop was not taken"; exit 1; }
    sleep 0.3
    xdotool key ctrl+Return
    report=$(copy_output 361 211)
    rm -rf "$cert_dir"
    case "$report" in
        *"Subject:    CN=dropped onto the window"*) echo "dropped certificate inspected: ok" ;;
        *) echo "FAIL: after the drop the Certs page reported '$report'"; exit 1 ;;
    esac
fi

# A generated key copied to the clipboard is offered as a secret.
if command -v xclip >/dev/null 2>&1; then
    xdotool mousemove --window "$window" 41 200 click 1
    xdotool mousemove --window "$window" 258 235 click 1
    sleep 0.3
    xdotool mousemove --window "$window" 361 235 click 1
    sleep 0.3
    key=$(xclip -selection clipboard -o 2>/dev/null || true)
    case "$key" in
        [0-9a-f]*) [ ${#key} -eq 64 ] || { echo "FAIL: copied '$key', not an AES-256 key"; exit 1; } ;;
        *) echo "FAIL: Copy put '$key' on the clipboard"; exit 1 ;;
    esac
    # Clipboard managers are told to keep no copy of it.
    targets=$(timeout 5 xclip -selection clipboard -t TARGETS -o 2>/dev/null || true)
    case "$targets" in
        *x-kde-passwordManagerHint*) ;;
        *) echo "FAIL: a copied key is offered without x-kde-passwordManagerHint: $targets"; exit 1 ;;
    esac
    hint=$(timeout 5 xclip -selection clipboard -t x-kde-passwordManagerHint -o 2>/dev/null || true)
    [ "$hint" = "secret" ] || { echo "FAIL: x-kde-passwordManagerHint is '$hint'"; exit 1; }
    echo "copied key offered as a secret to clipboard managers: ok"
    # Its clearing 30 s later is shown in virtual time (tests/gui/test_window.cpp)
    # and giving the clipboard up with an X server (tests/x11).
fi

# A program that owns the clipboard and never answers: a paste into the
# window gives up after its deadline, and the window goes on (it copies).
if [ -n "$hung_owner" ] && [ -n "$tess" ] && command -v xclip >/dev/null 2>&1; then
    owner_out=$(mktemp)
    "$hung_owner" >"$owner_out" &
    owner=$!
    for i in $(seq 50); do grep -q owned "$owner_out" && break; sleep 0.1; done
    timeout 5 xdotool mousemove --window "$window" 41 120 click 1
    timeout 5 xdotool mousemove --window "$window" 500 250 click 1 key ctrl+v
    sleep 2
    timeout 5 xdotool key ctrl+Return
    copied=$(copy_output 436 333)
    kill "$owner" 2>/dev/null
    wait "$owner" 2>/dev/null
    rm -f "$owner_out"
    kill -0 "$app" 2>/dev/null || { echo "FAIL: the window died after pasting from a hung owner"; exit 1; }
    [ -n "$copied" ] || { echo "FAIL: after a paste from an owner that never answers, the window hangs"; exit 1; }
    echo "paste from an owner that never answers: the window goes on: ok"
fi

xdotool mousemove --window "$window" 40 440 click 1
sleep 1

# Asleep between events: the process may use no more than a sliver of one core.
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
before=$(ticks)
sleep 3
after=$(ticks)
used=$((after - before))
echo "cpu ticks while idle for 3 s: $used"
[ "$used" -le 15 ] || { echo "FAIL: the window keeps drawing while idle"; exit 1; }
kill -0 "$app" 2>/dev/null || { echo "FAIL: the window died"; exit 1; }

# Closing the window while a worker runs (an 8192-bit RSA key) ends the
# process at once and cleanly.
if [ -n "$close_window" ]; then
    xdotool mousemove --window "$window" 41 200 click 1
    xdotool mousemove --window "$window" 383 147 click 1
    xdotool mousemove --window "$window" 262 192 click 1 key ctrl+a type 8192
    xdotool mousemove --window "$window" 258 270 click 1
    sleep 0.5
    "$close_window" "$window"
    for i in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app" 2>/dev/null; then echo "FAIL: the process outlived its window"; exit 1; fi
    wait "$app"
    status=$?
    app=""
    [ "$status" -eq 0 ] || { echo "FAIL: closing with a worker running exited with $status"; exit 1; }
    echo "closed with a worker running: exit 0"
fi
rm -f /tmp/tessara-e2e.$$.log
echo "ok"
