#!/bin/sh
# Runs a command on an X server of its own, in a private session bus with
# the accessibility bus (at-spi-bus-launcher) and its registry up, as a
# desktop with a screen reader has them. Exits 77 (skipped) without them.
set -u
for tool in Xvfb dbus-run-session dbus-send /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null 2>&1 || [ -x "$tool" ] || { echo "skip: $tool not installed"; exit 77; }
done
inner=$(mktemp)
trap 'rm -f "$inner" "$inner.status"' EXIT
cat >"$inner" <<'INNER'
#!/bin/sh
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
for i in $(seq 50); do
    bus=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ') && [ -n "$bus" ] && break
    sleep 0.1
done
# The registry starts on its first call.
dbus-send --bus="$bus" --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
    org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
"$@"
status=$?
kill $launcher 2>/dev/null
echo $status >"$0.status"
INNER
chmod +x "$inner"
# The session bus's daemon complains that it cannot raise its file limit.
"$(dirname "$0")/../x11/with_xvfb.sh" dbus-run-session -- "$inner" "$@" 2>&1 | grep -v "fd limit\|dbus-daemon\["
status=$(cat "$inner.status" 2>/dev/null)
exit "${status:-1}"
