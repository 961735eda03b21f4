#!/usr/bin/env python3
"""The main build's share of CI: its tests that the ASan tree leaves out.

    remainder.py MAIN_BUILD ASAN_BUILD [ASAN_JUNIT]

Prints a ctest -I file naming, by their numbers in MAIN_BUILD, the tests
ASAN_BUILD does not have (wipe probes, valgrind, installing, packaging...),
which can run beside the ASan run; or, given that run's JUnit file, those
it has but did not pass (a test that skips under a sanitizer runs here
instead). Prints nothing when none is left. Tests are matched by the names
ctest lists, so a new test lands in one share or the other without being
named anywhere.
"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def plain(name):
    # A parameter printed as its bytes holds addresses, which differ between builds.
    return re.sub(r"\s+# GetParam\(\) = .*$", "", name)


def listed(build):
    out = subprocess.run(["ctest", "-N"], cwd=build, capture_output=True, text=True, check=True).stdout
    return [(int(n), plain(name)) for n, name in re.findall(r"^\s*Test\s+#(\d+): (.+)$", out, re.M)]


def passed(junit):
    cases = ElementTree.parse(junit).getroot().iter("testcase")
    return {plain(c.get("name")) for c in cases if c.get("status") == "run" and c.find("failure") is None}


def main():
    main_build, asan_build = sys.argv[1], sys.argv[2]
    main_tests, asan_tests = listed(main_build), listed(asan_build)
    # An empty list would quietly drop a share instead of running it.
    for build, tests in ((main_build, main_tests), (asan_build, asan_tests)):
        if not tests:
            sys.exit(f"remainder.py: ctest -N lists no tests in {build}")
    asan = {name for _, name in asan_tests}
    if len(sys.argv) > 3:
        done = passed(sys.argv[3])
        numbers = [str(n) for n, name in main_tests if name in asan and name not in done]
    else:
        numbers = [str(n) for n, name in main_tests if name not in asan]
    if numbers:
        # Start, end and stride 0: only the numbers that follow.
        print("0,0,0," + ",".join(numbers))


main()
