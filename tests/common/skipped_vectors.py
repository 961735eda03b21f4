#!/usr/bin/env python3
"""One line after a test run when the shared vectors are not beside the clone.

    skipped_vectors.py BUILD_DIR JUNIT_FILE

The tests that read TESSARA_VECTORS_DIR (../shared/vectors unless the build
was told otherwise) skip where it is absent, each with its own message;
this names them together and says why, so that a clean clone's green run
does not pass for a full one. Silent where the folder is there.
"""
import collections
import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def main():
    build, junit = sys.argv[1], sys.argv[2]
    try:
        cache = open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8").read()
    except OSError:
        return
    found = re.search(r"^TESSARA_VECTORS_DIR:PATH=(.*)$", cache, re.M)
    if not found or os.path.isdir(found.group(1)) or not os.path.exists(junit):
        return
    vectors = found.group(1)
    suites = collections.Counter()
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        out = case.findtext("system-out") or ""
        if case.get("status") == "notrun" and vectors in out:
            suites[case.get("name").split(".")[0]] += 1
    if suites:
        names = ", ".join(f"{suite} ({count})" for suite, count in sorted(suites.items()))
        print(f"Skipped {sum(suites.values())} tests: {os.path.normpath(vectors)} is absent "
              f"(no ../shared beside this clone): {names}")


main()
