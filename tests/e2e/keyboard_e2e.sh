#!/bin/sh
# The real window driven by keys alone, without a single click: a passphrase
# and a text typed where the focus starts, Ctrl+Enter, the envelope copied
# with Ctrl+Shift+C and pasted over the text, Decrypt picked with Shift+Tab
# and Space, Ctrl+Enter again: the clipboard then holds the text typed.
set -u
binary=$1
for tool in Xvfb xdotool xclip; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool not installed"; exit 77; }
done

# The window tells when its first frame is on the screen: from then on it
# takes what is typed.
export TESSARA_FIRST_FRAME=1
. "$(dirname "$0")/start_window.sh"
for i in $(seq 100); do
    grep -q "first frame at" /tmp/tessara-e2e.$$.log && break
    sleep 0.1
done
grep -q "first frame at" /tmp/tessara-e2e.$$.log || { echo "FAIL: the window drew no frame"; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true

clipboard() { timeout 5 xclip -selection clipboard -o 2>/dev/null || true; }
# Ctrl+Shift+C until the clipboard holds a text other than the one given
# (the result may still be on its way), and prints it.
copy_new() {
    for i in $(seq 50); do
        timeout 5 xdotool key ctrl+shift+c
        now=$(clipboard)
        if [ -n "$now" ] && [ "$now" != "$1" ]; then
            printf '%s' "$now"
            return
        fi
        sleep 0.1
    done
}

# The focus starts in the passphrase field; Tab passes Show to the input.
xdotool type --delay 15 'Correct Horse 9'
xdotool key --delay 40 Tab Tab
xdotool type --delay 15 'typed at the keys'
xdotool key --delay 40 ctrl+Return
envelope=$(copy_new "")
case "$envelope" in
    "" | *[!A-Za-z0-9+/=]*) echo "FAIL: Ctrl+Shift+C copied '$envelope', not an envelope"; exit 1 ;;
esac

# Still in the input field: its own Ctrl+A and Ctrl+V put the envelope there.
xdotool key --delay 40 ctrl+a ctrl+v
# Back past Show, the passphrase, ChaCha20 and AES-256-GCM to Decrypt.
xdotool key --delay 40 shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
xdotool key --delay 40 ctrl+Return
plain=$(copy_new "$envelope")
[ "$plain" = "typed at the keys" ] || { echo "FAIL: the envelope decrypted to '$plain'"; exit 1; }
kill -0 "$app" 2>/dev/null || { echo "FAIL: the window died"; exit 1; }
echo "encrypted and decrypted from the keyboard alone: ok"
rm -f /tmp/tessara-e2e.$$.log
