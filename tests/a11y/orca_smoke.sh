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
sleep 5
"$binary" &
app=\$!
sleep 4
# The keys go to the window (there is no window manager to give it the focus).
window=\$(xdotool search --name '^Tessara' | head -n 1)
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
xdotool key Tab; sleep 1.2
kill \$app \$orca 2>/dev/null
sleep 0.5
rm -rf "\$HOME" 2>/dev/null
DRIVE
chmod +x "$drive"
"$here/on_bus.sh" "$drive"
rm -f "$drive"
grep "SPEECH OUTPUT" "$log" | sed "s/.*SPEECH OUTPUT: '\([^']*\)'.*/\1/" >"$log.said"
echo "Orca said:"
sed 's/^/  /' "$log.said"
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
