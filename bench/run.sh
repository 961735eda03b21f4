#!/bin/sh
# make bench: the one table of every benchmark against its peer (bench/run.py).
exec /usr/bin/python3 "$(dirname "$0")/run.py" "$@"
