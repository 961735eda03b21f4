#!/bin/sh
# Orca, the screen reader, on the window: what it would speak (read from its
# debug log: no synthesiser runs here) while the keys walk
# the Encrypt page and encrypt. Exits 77 (skipped) without Orca or the bus.
set -u
binary=$1
command -v orca >/dev/null 2>&1 || { echo "skip: orca not installed"; exit 77; }
command -v xdotool >/dev/null 2>&1 || { echo "skip: xdotool not installed"; exit 77; }
here=$(dirname "$0")
log=$(mktemp)
trap 'rm -f "$log" "$log.said"' EXIT
drive=$(mktemp)
cat >"$drive" <<DRIVE
#!/bin/sh
# Orca keeps its settings in a home of its own.
export HOME=\$(mktemp -d)
orca --replace --debug-file="$log" >/dev/null 2>&1 &
orca=\$!
# Orca and the window come up in their own time on a busy machine: wait for
# each (Orca's debug log starts once it runs) rather than for a fixed while.
for i in \$(seq 60); do [ -s "$log" ] && break; sleep 0.5; done
sleep 3
"$binary" &
app=\$!
window=""
for i in \$(seq 60); do
    window=\$(xdotool search --name '^Tessara' 2>/dev/null | head -n 1)
    [ -n "\$window" ] && break
    sleep 0.5
done
sleep 2
# The keys go to the window (there is no window manager to give it the focus).
xdotool windowfocus "\$window" 2>/dev/null
sleep 1
# Keys at a reader's pace: Orca follows them one by one.
xdotool type --delay 40 'Correct Horse 9'
sleep 1
xdotool key Tab; sleep 1.2
xdotool key Tab; sleep 1.2
xdotool type --delay 40 'spoken'; sleep 1
xdotool key ctrl+Return; sleep 3
xdotool key Tab; sleep 1.2
xdotool key Tab
# Orca may still be speaking the last keys' lines.
for i in \$(seq 30); do grep -q "Clear push button" "$log" && break; sleep 0.5; done
kill \$app \$orca 2>/dev/null
sleep 0.5
rm -rf "\$HOME" 2>/dev/null
DRIVE
chmod +x "$drive"
# Headless, Orca now and then stalls for tens of seconds behind the keys
# (the window answers within milliseconds meanwhile): a second walk then.
for attempt in 1 2; do
    : >"$log"
    "$here/on_bus.sh" "$drive"
    grep "SPEECH OUTPUT" "$log" | sed "s/.*SPEECH OUTPUT: '\([^']*\)'.*/\1/" >"$log.said"
    echo "Orca said (walk $attempt):"
    sed 's/^/  /' "$log.said"
    grep -qxF "Clear push button." "$log.said" && break
done
rm -f "$drive"
# Nothing said at all is Orca not coming up in this headless session (it
# needs its own services), not the window: the pyatspi test is the gate.
if [ ! -s "$log.said" ]; then
    echo "skip: Orca said nothing: it did not come up on this bus in time"
    exit 77
fi
status=0
for expected in "Show push button." "Input entry." "notification Done." "Encrypt push button." \
        "Clear push button."; do
    grep -qxF "$expected" "$log.said" || { echo "FAIL: Orca never said '$expected'"; status=1; }
done
if grep -q "Correct\|Horse" "$log.said"; then
    echo "FAIL: Orca spoke the masked passphrase"
    status=1
fi
exit $status
