#!/usr/bin/env python3
"""The installed manual pages, read by the tools that read them: groff with
every warning on, man-db's lexgrog (the whatis entry) and man itself. tess's
page must say everything `tess --help` and each `tess COMMAND --help` say
(usage, summary, details, options), so the page cannot fall behind the
program it describes.

usage: man_pages.py DEST TESS
"""
import gzip
import os
import subprocess
import sys

import tess_help

dest, tess = sys.argv[1], sys.argv[2]
man1 = os.path.join(dest, "usr/share/man/man1")
failures = []


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def squeeze(text):
    return " ".join(text.split())


rendered = {}
for name, whatis in [("tess", "tess - everyday cryptography"), ("tessara", "tessara - offline desktop toolkit")]:
    page = os.path.join(man1, name + ".1.gz")
    with gzip.open(page, "rt", encoding="ascii") as f:  # the source is plain ASCII
        source = f.read()
    warnings = run(["groff", "-man", "-ww", "-z"], input=source).stderr
    if warnings:
        failures.append(f"{name}.1: groff warns:\n{warnings}")
    entry = run(["lexgrog", page]).stdout
    if whatis not in entry:
        failures.append(f"{name}.1: lexgrog reads the whatis entry as {entry!r}")
    shown = run(["man", "-l", page], env=dict(os.environ, MANWIDTH="100", MANPAGER="cat", PAGER="cat"))
    if shown.returncode != 0 or not shown.stdout.startswith(name.upper() + "(1)"):
        failures.append(f"{name}.1: man -l failed: {shown.stderr}")
    rendered[name] = squeeze(shown.stdout)


def expect(text, where):
    if squeeze(text) not in rendered["tess"]:
        failures.append(f"tess.1 lacks what {where} says: {squeeze(text)!r}")


for block in tess_help.blocks(tess_help.main_help(tess)):
    if block.startswith("Text inputs"):
        expect(block, "tess --help")
commands = tess_help.command_names(tess)
if len(commands) < 10:
    failures.append(f"could not read the command list of tess --help: {commands}")
for command in commands:
    shown = tess_help.CommandHelp(tess, command)
    where = f"tess {command} --help"
    for text in [shown.synopsis, *shown.paragraphs]:
        expect(text, where)
    for form, help_text in shown.options:
        if form != "--help":
            expect(f"{form} {help_text}", where)

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print(f"tess.1 and tessara.1: ok ({len(commands)} commands checked against tess --help)")
