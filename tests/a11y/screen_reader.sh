#!/bin/sh
# The window under a private session bus with its accessibility bus
# (at-spi-bus-launcher; the registry starts on demand) and an X server of
# its own, driven by the pyatspi client. Exits 77 (skipped) without them.
set -u
tessara=$1
tess=$2
shift 2
for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null 2>&1 || [ -x "$tool" ] || { echo "skip: $tool not installed"; exit 77; }
done
# pyatspi is a Debian package for Debian's own Python.
python=/usr/bin/python3
"$python" -c 'import pyatspi' 2>/dev/null || { echo "skip: python3-pyatspi not installed"; exit 77; }
here=$(dirname "$0")
inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<INNER
#!/bin/sh
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=\$!
for i in \$(seq 50); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.1
done
"$python" -B "$here/at_spi_client.py" "$tessara" "$tess" $*
status=\$?
kill \$launcher 2>/dev/null
exit \$status
INNER
chmod +x "$inner"
exec "$here/../x11/with_xvfb.sh" dbus-run-session -- "$inner" 2>&1 | grep -v "fd limit"
