#!/bin/sh
# CI's suite in three builds (make test runs this when CI is set, after the
# main build). Every test runs in one of them:
#   ASan+UBSan (clang): the whole suite, then each fuzz target for
#                       FUZZ_SECONDS (10) on its corpus, built in that tree;
#   TSan (clang):       the jobs, the pages and the clipboard layer;
#   main (gcc):         what the ASan run leaves out (tests/ci/remainder.py):
#                       tests that tree does not build, beside the ASan run,
#                       and after it those that did not pass there (skipped
#                       under a sanitizer).
# The TSan build and run go beside the ASan ones; their output and the main
# build's first share follow the ASan run's. Logs stay in BUILD/ci.
set -u
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/ci"
rm -f "$build/ci/asan.xml"
logs=$(cd "$build/ci" && pwd)
make="make --no-print-directory BUILD=$build"
# The two sanitizer builds share the cores (and the memory clang needs).
if [ -z "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
    CMAKE_BUILD_PARALLEL_LEVEL=$(($(nproc) / 2 + 1))
    export CMAKE_BUILD_PARALLEL_LEVEL
fi
failed=""

# Waits for a background share and prints its log.
finish() {
    name=$1 pid=$2
    wait "$pid" || failed="$failed $name"
    echo "== $name (log in $logs/$name.log)"
    cat "$logs/$name.log"
}

$make tsan >"$logs/tsan.log" 2>&1 &
tsan=$!

echo "== ASan+UBSan build"
if ! $make asan-build; then
    wait "$tsan"
    echo "CI: the ASan build failed"
    exit 1
fi

# The main build's tests the ASan tree does not have, beside the ASan run.
python3 "$here/remainder.py" "$build" "$build-asan" >"$logs/main-only.txt" || { wait; exit 1; }
main_only=""
if [ -s "$logs/main-only.txt" ]; then
    (cd "$build" && ctest --output-on-failure --timeout 300 -j2 -I "$logs/main-only.txt") \
        >"$logs/main-only.log" 2>&1 &
    main_only=$!
fi

echo "== ASan+UBSan suite"
$make asan ASAN_CTEST="--output-junit $logs/asan.xml" || failed="$failed asan"
python3 "$here/../common/skipped_vectors.py" "$build-asan" "$logs/asan.xml"

echo "== fuzz smoke (ASan tree)"
$make fuzz-smoke || failed="$failed fuzz"

[ -z "$main_only" ] || finish main-only "$main_only"

# What the ASan run did not pass (skipped there), in the main build.
if [ -f "$logs/asan.xml" ]; then
    python3 "$here/remainder.py" "$build" "$build-asan" "$logs/asan.xml" >"$logs/main-rest.txt" || { wait; exit 1; }
    if [ -s "$logs/main-rest.txt" ]; then
        echo "== main build: what the ASan run skipped"
        (cd "$build" && ctest --output-on-failure --timeout 300 -j2 -I "$logs/main-rest.txt") ||
            failed="$failed main-rest"
    fi
else
    failed="$failed asan-results"  # without them the skipped tests would run nowhere
fi

finish tsan "$tsan"

if [ -n "$failed" ]; then
    echo "CI: failed:$failed"
    exit 1
fi
echo "CI: every share passed"
