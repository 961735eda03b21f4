#!/bin/sh
# Orca, the screen reader, on the window: what it would speak (its debug
# log, with no speech synthesiser behind it) while the keys walk the Encrypt
# page and encrypt. Exits 77 (skipped) without Orca or the bus.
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
for i in \$(seq 100); do grep -q "Screen reader on" "$log" 2>/dev/null && break; sleep 0.1; done
"$binary" &
app=\$!
# Each step waits for what Orca says of it.
said() { for i in \$(seq 60); do grep -q "SPEECH OUTPUT: '\$1" "$log" && return 0; sleep 0.1; done; return 1; }
sleep 2
xdotool type --delay 30 'Correct Horse 9'
sleep 1
xdotool key Tab && said "Show push button"
xdotool key Tab && said "Input entry"
xdotool type --delay 30 'spoken'
xdotool key ctrl+Return && said "notification Done"
xdotool key Tab && said "Encrypt push button"
# Orca takes a moment over the result before it follows the next key.
sleep 1
xdotool key Tab && said "Clear push button"
kill \$app \$orca 2>/dev/null
rm -rf "\$HOME"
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
