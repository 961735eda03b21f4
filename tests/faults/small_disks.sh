#!/bin/sh
# Runs a test program with two small file systems of its own, in a private
# mount namespace (gone when it ends): TESSARA_FULL_DIR, a 64 KiB tmpfs
# already full but for an old file, and TESSARA_READONLY_DIR, a read-only
# tmpfs holding an old file. Both old files hold "old". Skips (77) where
# mounting is not allowed.
#
#   small_disks.sh PROGRAM [ARGS...]
set -eu
[ "${TESSARA_IN_NAMESPACE:-}" = 1 ] || {
    unshare -m true 2>/dev/null || { echo "skip: cannot make a mount namespace here"; exit 77; }
    TESSARA_IN_NAMESPACE=1 exec unshare -m "$0" "$@"
}
base=$(mktemp -d)
trap 'umount "$base/full" "$base/ro" 2>/dev/null; rm -rf "$base"' EXIT
mkdir "$base/full" "$base/ro"
mount -t tmpfs -o size=64k tmpfs "$base/full"
printf old >"$base/full/old.txt"
# Fill what is left; the write stops at "no space".
head -c 1048576 /dev/zero >"$base/full/filler" 2>/dev/null || true
mount -t tmpfs -o size=64k tmpfs "$base/ro"
printf old >"$base/ro/old.txt"
mount -o remount,ro "$base/ro"
TESSARA_FULL_DIR=$base/full TESSARA_READONLY_DIR=$base/ro "$@"
