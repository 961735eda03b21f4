#!/bin/sh
# The window as a screen reader meets it, driven by the pyatspi client on a
# private accessibility bus. Exits 77 (skipped) without the bus or pyatspi.
set -u
here=$(dirname "$0")
# pyatspi is a Debian package for Debian's own Python.
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skip: python3-pyatspi not installed"; exit 77; }
exec "$here/on_bus.sh" /usr/bin/python3 -B "$here/at_spi_client.py" "$@"
